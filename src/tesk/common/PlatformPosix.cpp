// What POSIX systems do, Linux and macOS, and the browser's emulation of them: paths and arguments
// as they come, a terminal that shows the bytes as its locale reads them, and open files reached
// through their descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform.h"

int64_t RegularFileSize(FILE* stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return info.st_size;
}

int64_t StreamPosition(FILE* stream) {
  return ftello(stream);
}

void SettleReadOffset(FILE* stream) {
  off_t position = ftello(stream);
  if (position >= 0) {
    lseek(fileno(stream), position, SEEK_SET);
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') {
    return folder + name;
  }
  return folder + '/' + name;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// A terminal shows the bytes as its locale reads them.
void ShowUtf8OnConsole() {}

FILE* OpenFile(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

bool NamesDevice(const char*) {
  return false;
}

bool KeepsNamesAsGiven(const char*) {
  return true;
}

int64_t FreeDiskSpace(const char* path) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

namespace {

void (*cleanups[4])() = {};
volatile sig_atomic_t cleanupCount = 0;

// Runs with the signal's own action back in place and the signal unblocked, so that raising it
// again ends the process as the signal would have.
void Interrupted(int signal) {
  for (sig_atomic_t i = 0; i < cleanupCount; ++i) {
    cleanups[i]();
  }
  raise(signal);
}

}  // namespace

void OnInterruption(void (*cleanup)()) {
  if (cleanupCount == 4) {
    return;
  }
  cleanups[cleanupCount] = cleanup;
  cleanupCount = cleanupCount + 1;
  if (cleanupCount > 1) {
    return;
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) {
    struct sigaction kept;
    if (sigaction(signal, nullptr, &kept) != 0 || (kept.sa_flags & SA_SIGINFO) != 0 ||
        kept.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal, &action, nullptr);
  }
}

void WriteToStandardErrorNow(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

int TerminalColumns(FILE* stream) {
  struct winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

bool IsTerminal(FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

FILE* DuplicateStream(FILE* stream, const char* mode) {
  if (mode[0] != 'r') {
    std::fflush(stream);  // what is already written comes first
  }
  return StreamOnDuplicate(fileno(stream), mode);
}

// A program of the desktop starts with the standard output it was given, as any other does.
void ShowOutputOfDesktopProgram(const char*) {}

bool FlushDescriptor(int descriptor) {
  return fsync(descriptor) == 0;
}

void CloseDescriptor(int descriptor) {
  close(descriptor);
}

FILE* StreamOnDuplicate(int descriptor, const char* mode) {
  int duplicate = dup(descriptor);
  if (duplicate < 0) {
    return nullptr;
  }
  FILE* stream = fdopen(duplicate, mode);
  if (stream == nullptr) {
    close(duplicate);
  }
  return stream;
}
