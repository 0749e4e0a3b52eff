// Pseudo-terminals are X/Open's, which a strict POSIX build then has to ask for.
#if !defined(_XOPEN_SOURCE)
#define _XOPEN_SOURCE 700
#endif

#include "Terminal.h"

#include "ChildPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// A pseudo-terminal: the end that the program writes to and the end that shows what it wrote.
struct Terminal {
  int shown = -1;
  int program = -1;
};

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.shown = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.shown < 0 || grantpt(terminal.shown) != 0 || unlockpt(terminal.shown) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* name = ptsname(terminal.shown);
  terminal.program = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY);
  if (terminal.program < 0) {
    throw std::runtime_error("cannot open the pseudo-terminal's program end");
  }
  return terminal;
}

// One of the program's standard streams, as the parent prepares it and then reads it.
struct Target {
  Stream kind;
  int write = -1;  // what the program gets
  int read = -1;   // where the parent reads it; -1 for the terminal and the full device
  std::string* into = nullptr;
};

void Prepare(Target& target, const Terminal& terminal) {
  int fds[2];
  switch (target.kind) {
    case Stream::kTerminal:
      target.write = terminal.program;
      break;
    case Stream::kPipe:
      if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
      }
      target.read = fds[0];
      target.write = fds[1];
      break;
    case Stream::kFile: {
      FILE* file = std::tmpfile();
      if (file == nullptr) {
        throw std::runtime_error("no temporary file");
      }
      target.write = dup(fileno(file));
      target.read = dup(fileno(file));  // read from the start once the program is done
      std::fclose(file);
      break;
    }
    case Stream::kFullDevice:
      target.write = open("/dev/full", O_WRONLY);
      break;
  }
  if (target.write < 0) {
    throw std::runtime_error("cannot prepare a standard stream");
  }
}

// Appends what `fd` has now; false at its end. The terminal's end reports EIO once no process
// holds the program's end open.
bool ReadAvailable(int fd, std::string& into) {
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  while (n < 0 && errno == EINTR) {
    n = read(fd, chunk, sizeof chunk);
  }
  if (n <= 0) {
    return false;
  }
  into.append(chunk, static_cast<size_t>(n));
  return true;
}

// Reads the terminal and the pipes, as they fill, until each has ended.
void ReadWhileRunning(std::vector<std::pair<int, std::string*>> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> entries;
    for (const auto& source : sources) {
      entries.push_back(pollfd{source.first, POLLIN, 0});
    }
    if (poll(entries.data(), entries.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("poll failed");
    }
    for (size_t i = entries.size(); i-- > 0;) {
      if (entries[i].revents != 0 && !ReadAvailable(entries[i].fd, *sources[i].second)) {
        close(sources[i].first);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

}  // namespace

StreamsResult RunProgramOn(Stream output, Stream errors, const std::vector<std::string>& argv,
                           const std::string& workingDirectory, int columns) {
  StreamsResult result;
  Terminal terminal = OpenTerminal();
  if (columns > 0) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(terminal.shown, TIOCSWINSZ, &size);
  }
  Target targets[] = {{output, -1, -1, &result.output}, {errors, -1, -1, &result.errors}};
  for (Target& target : targets) {
    Prepare(target, terminal);
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    dup2(targets[0].write, STDOUT_FILENO);
    dup2(targets[1].write, STDERR_FILENO);
    ExecProgram(argv, workingDirectory);
  }
  std::vector<std::pair<int, std::string*>> sources = {{terminal.shown, &result.terminal}};
  for (Target& target : targets) {
    if (target.write != terminal.program) {
      close(target.write);
    }
    if (target.kind == Stream::kPipe) {
      sources.push_back({target.read, target.into});
    }
  }
  close(terminal.program);
  ReadWhileRunning(sources);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  result.exited = WIFEXITED(waitStatus);
  result.status = result.exited ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
  for (Target& target : targets) {
    if (target.kind == Stream::kFile) {
      lseek(target.read, 0, SEEK_SET);
      while (ReadAvailable(target.read, *target.into)) {
      }
      close(target.read);
    }
  }
  return result;
}

std::vector<std::string> ScreenLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) {
        line.resize(column + 1, ' ');
      }
      line[column++] = c;
    }
  }
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
  }
  return lines;
}
