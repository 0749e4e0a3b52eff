#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a child process left behind: everything it wrote to standard output, and how it ended.
struct ChildResult {
  std::string output;
  bool exited = false;  // ended through exit or a return from main
  int status = -1;      // the exit status when `exited`, else the number of the fatal signal
};

// Runs `body` in a child process whose standard output is captured; a body that returns ends the
// child with status 0. This is how a user meets a fatal path: one line, then the process is gone.
// On Windows, which has no fork, the test program runs again instead, filtered to the current
// test, which replays the results of its earlier children and reuses its scratch directories
// until it reaches this call: the current test must do the same up to its child runs each time
// it is run.
ChildResult RunInChild(const std::function<void()>& body);

#if !defined(_WIN32)
// In a child of RunInChild: the files it writes may not grow past `bytes`, and a write beyond that
// fails instead of ending the process (SIGXFSZ ignored). The limit is lifted as the child exits,
// so that what runs at exit writes whole files: a coverage build's profile among them.
void LimitFileSize(int64_t bytes);
#endif

// The calling process's id, as Process::Pid gives it for a child.
int CurrentProcessId();

// Whether the build's programs run under an emulator (a cross build's, or one that names one), so
// that a shell or another program of the system cannot start them itself.
bool ProgramsRunUnderAnEmulator();

// A program started in the background, its standard output captured.
class Process {
 public:
  // `environment` entries ("NAME=value") are added to, or replace, the current environment; an
  // entry without a value ("NAME") removes the variable. With `captureErrors` the program's
  // standard error is captured instead, and its standard output dropped.
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
          const std::string& workingDirectory = "", bool captureErrors = false);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Pid() const { return pid_; }
  // Sends `signal`; Windows has none for other processes, so there it ends the program at once,
  // with status 128 + signal.
  void Signal(int signal);
  // Waits up to `timeoutMs` for the program to end; false if it is still running.
  bool WaitForExit(int timeoutMs);
  bool Running() const { return !done_; }
  // The result so far; complete once WaitForExit has returned true.
  const ChildResult& Result() const { return result_; }

 private:
  // Reads what the program wrote within `timeoutMs`; true if something came.
  bool Drain(int timeoutMs);

  int pid_ = -1;
#if defined(_WIN32)
  void* process_ = nullptr;  // handles of the process and of the pipe's reading end
  void* output_ = nullptr;
#else
  int outputFd_ = -1;
#endif
  bool done_ = false;
  ChildResult result_;
};

// Runs a program to its end (at most `timeoutMs`) and returns what it printed and how it ended.
ChildResult RunProgram(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment = {},
                       const std::string& workingDirectory = "", int timeoutMs = 20000);

// Runs a program as RunProgram does, but captures its standard error instead of its standard
// output, which is dropped.
ChildResult RunProgramForErrors(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment = {},
                                const std::string& workingDirectory = "");

#if !defined(_WIN32)
// Runs a program as RunProgram does, after `setup` has run in the process that becomes it, so
// that a limit set there holds for the program.
ChildResult RunProgramAfter(const std::function<void()>& setup,
                            const std::vector<std::string>& argv,
                            const std::string& workingDirectory = "");
#endif

// For ScratchDir: notes a directory made during the current test, so that a re-run child (see
// RunInChild) gets the same ones; in such a child, ReuseScratchDir gives the next of its parent's
// directories in turn and returns true.
void NoteScratchDir(const std::string& path);
bool ReuseScratchDir(std::string& path);
