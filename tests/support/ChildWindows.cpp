// Child processes on Windows: CreateProcessW, the arguments given in UTF-8, with a pipe for
// standard output. Windows has no fork,
// so RunInChild always runs the test program again.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Child.h"
#include "ChildPlatform.h"

namespace {

// One argument as the C runtime's parser reads it back: quoted, with the backslashes before a
// quote doubled.
std::string Quote(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, '\\');
  return quoted + "\"";
}

// The current environment with `changes` added, put in place of the old value or, for a bare
// name, removed, as the block of NUL-terminated entries that CreateProcess takes. Names are
// compared without case, as Windows does.
std::string EnvironmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    entries.push_back(entry);
  }
  FreeEnvironmentStringsA(strings);
  for (const std::string& change : changes) {
    bool removal = change.find('=') == std::string::npos;
    std::string name = removal ? change + "=" : change.substr(0, change.find('=') + 1);
    bool replaced = false;
    for (std::string& entry : entries) {
      if (_strnicmp(entry.c_str(), name.c_str(), name.size()) == 0) {
        entry = removal ? "" : change;
        replaced = true;
      }
    }
    if (!replaced && !removal) {
      entries.push_back(change);
    }
  }
  std::string block;
  for (const std::string& entry : entries) {
    if (entry.empty()) {
      continue;
    }
    block += entry;
    block += '\0';
  }
  return block + '\0';
}

// UTF-8, as the tests write paths, in the UTF-16 that the system takes.
std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n =
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// The console's line ends, CR LF, as the "\n" that the program wrote.
void NormalizeLineEnds(std::string& output) {
  std::string normalized;
  for (size_t i = 0; i < output.size(); ++i) {
    if (!(output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')) {
      normalized += output[i];
    }
  }
  output = normalized;
}

}  // namespace

std::string SelfPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) {
    throw std::runtime_error("cannot find the running program");
  }
  return std::string(path, n);
}

int CurrentProcessId() {
  return static_cast<int>(GetCurrentProcessId());
}

bool RunForked(const std::function<void()>&, ChildResult&) {
  return false;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& workingDirectory, bool captureErrors) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string commandLine;
  for (const std::string& arg : argv) {
    commandLine += (commandLine.empty() ? "" : " ") + Quote(arg);
  }
  std::wstring wideCommandLine = Widen(commandLine);
  std::wstring wideDirectory = Widen(workingDirectory);
  std::string block = EnvironmentBlock(environment);  // narrow, as CreateProcessW also takes it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE null =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = captureErrors ? null : writeEnd;
  startup.hStdError = captureErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::fflush(nullptr);
  // Among thousands of quick starts, wine's now and then fails with an internal error that a
  // second try does not meet; any other error is the test's to see at once.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) {
      if (GetLastError() != ERROR_INTERNAL_ERROR) {
        break;
      }
      Sleep(50);
    }
    started =
        CreateProcessW(nullptr, &wideCommandLine[0], nullptr, nullptr, TRUE, 0, &block[0],
                       workingDirectory.empty() ? nullptr : wideDirectory.c_str(), &startup, &info);
  }
  const DWORD error = GetLastError();
  CloseHandle(writeEnd);
  CloseHandle(null);
  if (!started) {
    CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(error));
  }
  CloseHandle(info.hThread);
  pid_ = static_cast<int>(info.dwProcessId);
  process_ = info.hProcess;
  output_ = readEnd;
}

Process::~Process() {
  if (!done_) {
    TerminateProcess(process_, 1);
    WaitForExit(5000);
  }
  if (output_ != nullptr) {
    CloseHandle(output_);
  }
  CloseHandle(process_);
}

void Process::Signal(int signal) {
  TerminateProcess(process_, 128 + signal);
}

bool Process::Drain(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (output_ != nullptr) {
    DWORD available = 0;
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
      CloseHandle(output_);  // the writer has gone
      output_ = nullptr;
      return false;
    }
    if (available > 0) {
      char chunk[4096];
      DWORD n = 0;
      if (ReadFile(output_, chunk, available < sizeof chunk ? available : sizeof chunk, &n,
                   nullptr) &&
          n > 0) {
        result_.output.append(chunk, n);
        return true;
      }
    }
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Sleep(1);
  }
  return false;
}

bool Process::WaitForExit(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done_) {
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      // An unhandled exception ends a program with its NTSTATUS code, 0xC0000000 and up.
      result_.exited = code < 0xC0000000u;
      result_.status = static_cast<int>(code);
      done_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Drain(10);
  }
  while (Drain(100)) {
  }
  NormalizeLineEnds(result_.output);
  return true;
}
