// Child processes on POSIX systems, forked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Child.h"
#include "ChildPlatform.h"

// The profiling runtime of a coverage build, absent from any other.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace {

void Decode(int waitStatus, ChildResult& result) {
  result.exited = WIFEXITED(waitStatus);
  result.status = result.exited ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
}

enum class Read { kData, kNothingYet, kEnd };

// Appends whatever `fd` delivers within `timeoutMs`.
Read ReadSome(int fd, std::string& output, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) {
    return Read::kNothingYet;
  }
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) {
    return Read::kEnd;
  }
  output.append(chunk, static_cast<size_t>(n));
  return Read::kData;
}

// Back to the hard limit, which LimitFileSize leaves as it was.
void LiftFileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
}

}  // namespace

[[noreturn]] void ExecProgram(const std::vector<std::string>& argv,
                              const std::string& workingDirectory) {
  if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
    _exit(126);
  }
  std::vector<char*> args;
  // A program built for another processor runs under the emulator that the build names.
  std::string emulator = TESK_EMULATOR;
  if (!emulator.empty()) {
    args.push_back(&emulator[0]);
  }
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

ChildResult RunProgramAfter(const std::function<void()>& setup,
                            const std::vector<std::string>& argv,
                            const std::string& workingDirectory) {
  ChildResult result;
  RunForked(
      [&] {
        setup();
        ExecProgram(argv, workingDirectory);
      },
      result);
  return result;
}

void LimitFileSize(int64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::abort();
  }
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::abort();
  }
  // Registered after the profiling runtime's writer, so it runs before it.
  std::atexit(LiftFileSizeLimit);
}

std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    throw std::runtime_error("cannot find the running program");
  }
  return std::string(path, static_cast<size_t>(n));
}

int CurrentProcessId() {
  return static_cast<int>(getpid());
}

bool RunForked(const std::function<void()>& body, ChildResult& result) {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);  // or the child would flush the parent's pending output too
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::fflush(nullptr);
    // _exit runs no exit handlers, the profile's among them: what the child ran would not count.
    if (__llvm_profile_write_file != nullptr) {
      LiftFileSizeLimit();
      __llvm_profile_write_file();
    }
    _exit(0);
  }
  close(fds[1]);
  while (ReadSome(fds[0], result.output, -1) != Read::kEnd) {
  }
  close(fds[0]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  Decode(waitStatus, result);
  return true;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& workingDirectory, bool captureErrors) {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    close(fds[0]);
    if (captureErrors) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      close(null);
      dup2(fds[1], STDERR_FILENO);
    } else {
      dup2(fds[1], STDOUT_FILENO);
    }
    close(fds[1]);
    for (const std::string& entry : environment) {
      size_t equals = entry.find('=');
      if (equals == std::string::npos) {
        unsetenv(entry.c_str());
      } else {
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    ExecProgram(argv, workingDirectory);
  }
  close(fds[1]);
  outputFd_ = fds[0];
}

Process::~Process() {
  if (!done_) {
    kill(pid_, SIGKILL);
    WaitForExit(5000);
  }
  if (outputFd_ >= 0) {
    close(outputFd_);
  }
}

void Process::Signal(int signal) {
  kill(pid_, signal);
}

bool Process::Drain(int timeoutMs) {
  if (outputFd_ < 0) {
    return false;
  }
  Read read = ReadSome(outputFd_, result_.output, timeoutMs);
  if (read == Read::kEnd) {
    close(outputFd_);
    outputFd_ = -1;
  }
  return read == Read::kData;
}

bool Process::WaitForExit(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done_) {
    int waitStatus = 0;
    if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
      Decode(waitStatus, result_);
      done_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Drain(10);
    if (outputFd_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // What the program wrote before it ended is in the pipe already; a descendant that still holds
  // the pipe open must not keep us here.
  while (Drain(100)) {
  }
  return true;
}
