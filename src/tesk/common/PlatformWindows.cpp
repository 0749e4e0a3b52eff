// What Windows does differently: wide paths and arguments, wildcards, device names, the console's
// code page, and the output of a program of the desktop.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Platform.h"
#include "WideText.h"

int64_t RegularFileSize(FILE* stream) {
  struct _stat64 info;
  if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return info.st_size;
}

int64_t StreamPosition(FILE* stream) {
  return _ftelli64(stream);
}

void SettleReadOffset(FILE* stream) {
  __int64 position = _ftelli64(stream);
  if (position >= 0) {
    _lseeki64(_fileno(stream), position, SEEK_SET);
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  const bool drive = folder.size() == 2 && folder[1] == ':';  // "C:name" is in C:'s own folder
  if (folder.empty() || drive || std::strchr("/\\", folder.back()) != nullptr) {
    return folder + name;
  }
  return folder + '\\' + name;
}

std::wstring Widen(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], size);
  wide.resize(static_cast<size_t>(size - 1));
  return wide;
}

std::string Narrow(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}

namespace {

// `text` in upper case as Windows compares names, character by character in any script, whatever
// the user's language (ζ and Ζ alike).
std::wstring Folded(const std::wstring& text) {
  std::wstring folded = text;
  if (!folded.empty()) {
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                  static_cast<int>(text.size()), &folded[0], static_cast<int>(folded.size()),
                  nullptr, nullptr, 0);
  }
  return folded;
}

// Whether `name` matches `pattern`, both folded, '*' standing for any run of characters and '?'
// for one. A mismatch goes back only to the last star, which then takes one character more: what
// came before that star has matched at its earliest, so no earlier choice needs trying again, and
// no pattern takes more than the name's length times its own steps.
bool Matches(const std::wstring& pattern, const std::wstring& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::wstring::npos;  // the last star met, and where the name stood after it
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') {
    ++p;
  }
  return p == pattern.size();
}

// The paths that the wildcards in the last part of `argument` match, each the argument's folder
// as written followed by the name found; the argument itself when it holds none or matches
// nothing. The folder is listed whole and matched here, since FindFirstFile would also match the
// short 8.3 names.
std::vector<std::string> Expanded(const std::wstring& argument) {
  size_t start = argument.find_last_of(L"/\\:");
  start = start == std::wstring::npos ? 0 : start + 1;
  std::wstring pattern = argument.substr(start);
  if (pattern.find_first_of(L"*?") == std::wstring::npos) {
    return {Narrow(argument.c_str())};
  }
  std::wstring folder = argument.substr(0, start);
  pattern = Folded(pattern);
  std::vector<std::string> paths;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      bool dots =
          std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0;
      if (!dots && Matches(pattern, Folded(found.cFileName))) {
        paths.push_back(Narrow((folder + found.cFileName).c_str()));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (paths.empty()) {
    return {Narrow(argument.c_str())};
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Whether `base`, in upper case, is a device's name.
bool IsDeviceBase(const std::string& base) {
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kNames) {
    if (base == name) {
      return true;
    }
  }
  // COM and LPT with a digit, or with the superscripts 1, 2 and 3 (UTF-8 C2 B9, C2 B2, C2 B3).
  std::string prefix = base.substr(0, 3);
  if (prefix != "COM" && prefix != "LPT") {
    return false;
  }
  std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

UINT consoleCodePage = 0;

void GiveCodePageBack() {
  SetConsoleOutputCP(consoleCodePage);
}

LONG WINAPI GiveCodePageBackAtCrash(EXCEPTION_POINTERS*) {
  GiveCodePageBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

void RestoreConsoleCodePage() {
  std::fflush(stdout);  // what is written before the console's own code page is back
  std::fflush(stderr);
  SetConsoleOutputCP(consoleCodePage);
}

// Whether `stream` is on a console; if so, it is made to hand the console its bytes untouched and
// whole lines at a time. In text mode the C runtime would read the bytes in the C locale's code
// page on their way to a console (wine's msvcrt and the UCRT do), and a character sent byte by
// byte, as an unbuffered stream sends it, would be lost: each byte alone is no UTF-8.
bool PrepareForConsole(FILE* stream) {
  DWORD mode = 0;
  if (!GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode)) {
    return false;
  }
  _setmode(_fileno(stream), _O_BINARY);  // the console moves to a new line's start at "\n"
  std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
  return true;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {  // out of memory: the ANSI arguments are better than none
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    for (std::string& path : Expanded(wide[i])) {
      arguments.push_back(path);
    }
  }
  LocalFree(wide);
  return arguments;
}

void ShowUtf8OnConsole() {
  bool output = PrepareForConsole(stdout);
  bool errors = PrepareForConsole(stderr);
  if (consoleCodePage != 0 || !(output || errors)) {
    return;
  }
  consoleCodePage = GetConsoleOutputCP();
  // The console outlives the program, and its shell reads the code page it was given.
  if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreConsoleCodePage);
    // Neither an interruption nor a crash runs atexit.
    OnInterruption(GiveCodePageBack);
    SetUnhandledExceptionFilter(GiveCodePageBackAtCrash);
  }
}

FILE* OpenFile(const char* path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool NamesDevice(const char* path) {
  // A path that begins with \\?\ reaches the file system with its names untouched, and one that
  // begins with \\.\ asks for a device by intent.
  if (std::strncmp(path, "\\\\?\\", 4) == 0 || std::strncmp(path, "\\\\.\\", 4) == 0) {
    return false;
  }
  // Windows reads a device by the last name's part before its first dot or colon, less trailing
  // spaces and dots.
  std::string base = path;
  size_t folder = base.find_last_of("/\\");
  if (folder != std::string::npos) {
    base = base.substr(folder + 1);
  } else if (base.size() >= 2 && base[1] == ':') {
    base = base.substr(2);  // a drive's own folder, as in C:aux
  }
  base = base.substr(0, base.find_first_of(".:"));
  base.erase(base.find_last_not_of(" .") + 1);
  for (char& c : base) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return IsDeviceBase(base);
}

bool KeepsNamesAsGiven(const char* path) {
  if (std::strncmp(path, "\\\\?\\", 4) == 0) {
    return true;
  }
  std::string rest = path;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find_first_of("/\\", start);
    std::string name =
        rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name != "." && name != ".." && !name.empty() &&
        (name.back() == '.' || name.back() == ' ')) {
      return false;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return true;
}

int64_t FreeDiskSpace(const char* path) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(Widen(path).c_str(), &available, nullptr, nullptr)) {
    return -1;
  }
  return static_cast<int64_t>(available.QuadPart);
}

namespace {

void (*cleanups[4])() = {};
LONG cleanupCount = 0;

// Runs on a thread of its own as the process is interrupted; the system's own handler, which
// comes next, ends the process as it would have.
BOOL WINAPI Interrupted(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    for (LONG i = 0; i < cleanupCount; ++i) {
      cleanups[i]();
    }
  }
  return FALSE;
}

}  // namespace

void OnInterruption(void (*cleanup)()) {
  if (cleanupCount == 4) {
    return;
  }
  cleanups[cleanupCount] = cleanup;
  if (++cleanupCount == 1) {
    SetConsoleCtrlHandler(Interrupted, TRUE);
  }
}

void WriteToStandardErrorNow(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

int TerminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
                                  &console)) {
    return 0;
  }
  return console.srWindow.Right - console.srWindow.Left + 1;
}

bool IsTerminal(FILE* stream) {
  // _isatty holds for every character device, NUL among them; only a console is read by a person.
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

FILE* DuplicateStream(FILE* stream, const char* mode) {
  if (mode[0] != 'r') {
    std::fflush(stream);  // what is already written comes first
  }
  return StreamOnDuplicate(_fileno(stream), mode);
}

namespace {

const char* outputTitle = "";
HANDLE keptOutput = INVALID_HANDLE_VALUE;  // the file that standard output is kept in

std::wstring Widened(const std::string& text) {
  // The program's lines are UTF-8; one that is not is read in the ANSI code page.
  UINT codePage = CP_UTF8;
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n == 0) {
    codePage = CP_ACP;
    n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string KeptOutput() {
  std::fflush(stdout);
  std::string text;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(keptOutput, start, nullptr, FILE_BEGIN)) {
    return text;
  }
  char chunk[4096];
  DWORD n = 0;
  while (text.size() < 65536 && ReadFile(keptOutput, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    text.append(chunk, n);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

BOOL CALLBACK HideWindow(HWND window, LPARAM) {
  ShowWindow(window, SW_HIDE);
  return TRUE;
}

// At exit: what was kept, in a box of its own; the program's windows, which no longer answer,
// are hidden first so that the box stands alone.
void ShowKeptOutput() {
  std::string text = KeptOutput();
  if (text.empty()) {
    return;
  }
  EnumThreadWindows(GetCurrentThreadId(), HideWindow, 0);
  MessageBoxW(nullptr, Widened(text).c_str(), Widened(outputTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// Puts `target` behind standard output; the stream's descriptor takes the handle over.
bool RedirectStandardOutput(HANDLE target, int mode) {
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(target), _O_WRONLY | mode);
  if (descriptor < 0) {
    CloseHandle(target);
    return false;
  }
  // A program started without standard output has a stream with no descriptor (-2), which
  // msvcrt's freopen refuses to reopen; that stream is given descriptor 1 instead.
#if defined(__MINGW32__) && !defined(_UCRT)
  if (stdout->_file < 0) {
    stdout->_file = 1;
  }
#else
  if (_fileno(stdout) < 0 && std::freopen("NUL", "w", stdout) == nullptr) {
    _close(descriptor);
    return false;
  }
#endif
  bool redirected = _dup2(descriptor, _fileno(stdout)) == 0;
  _close(descriptor);
  return redirected;
}

// Standard output into the console of the program that started this one, if it has one.
bool WriteToParentsConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    return false;
  }
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  return console != INVALID_HANDLE_VALUE && RedirectStandardOutput(console, _O_TEXT);
}

// Standard output into a temporary file that the system removes once the process is gone.
bool KeepOutput() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tsk", 0, path) == 0) {
    return false;
  }
  keptOutput = CreateFileW(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  HANDLE writer = INVALID_HANDLE_VALUE;
  return keptOutput != INVALID_HANDLE_VALUE &&
         DuplicateHandle(GetCurrentProcess(), keptOutput, GetCurrentProcess(), &writer, 0, FALSE,
                         DUPLICATE_SAME_ACCESS) &&
         RedirectStandardOutput(writer, _O_BINARY);
}

}  // namespace

void ShowOutputOfDesktopProgram(const char* title) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE &&
      GetFileType(output) != FILE_TYPE_UNKNOWN) {
    return;  // a pipe, a file or a console given by whoever started it
  }
  if (WriteToParentsConsole()) {
    return;
  }
  outputTitle = title;
  if (KeepOutput()) {
    std::atexit(ShowKeptOutput);
  }
}
