#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a child process left behind: everything it wrote to standard output, and how it ended.
struct ChildResult {
  std::string output;
  bool exited = false;  // ended through exit or a return from main
  int status = -1;      // the exit status when `exited`, else the number of the fatal signal
};

// Runs `body` in a forked child whose standard output is captured; a body that returns ends the
// child with status 0. This is how a user meets a fatal path: one line, then the process is gone.
ChildResult RunInChild(const std::function<void()>& body);

// A program started in the background, its standard output captured.
class Process {
 public:
  // `environment` entries ("NAME=value") are added to, or replace, the current environment; an
  // entry without a value ("NAME") removes the variable.
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
          const std::string& workingDirectory = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Pid() const { return pid_; }
  void Signal(int signal);
  // Waits up to `timeoutMs` for the program to end; false if it is still running.
  bool WaitForExit(int timeoutMs);
  bool Running() const { return !done_; }
  // The result so far; complete once WaitForExit has returned true.
  const ChildResult& Result() const { return result_; }

 private:
  // Reads what the program wrote within `timeoutMs`; true if something came.
  bool Drain(int timeoutMs);

  pid_t pid_ = -1;
  int outputFd_ = -1;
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
