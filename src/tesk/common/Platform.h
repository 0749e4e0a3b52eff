// The one seam between the code and the systems, compilers and processors that it runs on.
#pragma once

// What C libraries, compilers and processors do differently, behind one set of calls, so that
// the rest of the code builds alike with GCC, Clang, MinGW-w64 and MSVC, on Linux, Windows and
// macOS.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// fread and fwrite of `size` single bytes, without the stream's lock where the C library offers
// that: the stream must be used by one thread only.
size_t ReadUnlocked(void* destination, size_t size, FILE* stream);
size_t WriteUnlocked(const void* source, size_t size, FILE* stream);

// The size in bytes of the regular file behind `stream`; -1 for a pipe, a device, or a size that
// cannot be known.
int64_t RegularFileSize(FILE* stream);

// Reads `count` blocks of `size` bytes, in turn, from byte `offset` of the regular file behind
// `stream`, straight into them with the system's vectored read, past the stream's buffer; the
// descriptor's offset and the stream are left as they were. Returns the bytes read (fewer at the
// end of the file or on a failure), or -1 where there is no vectored read.
int64_t ReadBlocksAt(FILE* stream, int64_t offset, void* const* blocks, size_t size, int count);

// Paths are UTF-8 throughout; on Windows they reach the system as UTF-16, so that every name a
// user has can be opened, whatever the ANSI code page.

// The program's arguments after its name, in UTF-8. On Windows they are taken from the wide
// command line, and an argument whose last part holds '*' or '?' (which no Windows file name
// holds) is replaced by the paths it matches, in the order of their names, or kept as it is when
// it matches nothing: Windows shells leave that to the program. Elsewhere `argv` as it came.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Makes a console that standard output or standard error is on show the UTF-8 they write as such,
// for as long as the program runs; a pipe or a file gets the bytes as they are anyway.
void ShowUtf8OnConsole();

// fopen of `path`.
FILE* OpenFile(const char* path, const char* mode);
// Whether the last part of `path` is one of the names that Windows gives its devices (CON, PRN,
// AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), in any case, with any extension and trailing dots
// or spaces, so that opening it reaches the device rather than a file. False for a path that
// begins with \\?\ (names untouched) or \\.\ (a device asked for by intent); always false
// elsewhere.
bool NamesDevice(const char* path);
// Whether the system keeps every name in `path` as it is given: Windows drops the dots and spaces
// that end a name, so that "fr. " makes "fr" (but in a path that begins with \\?\); always true
// elsewhere.
bool KeepsNamesAsGiven(const char* path);
// `name` in the folder `folder`, joined by the system's own separator unless `folder` already
// ends in a separator (or, on Windows, is a drive such as "C:").
std::string JoinPath(const std::string& folder, const std::string& name);

// Sets the offset of the descriptor under the stream `stream`, read from a file that can seek, to
// the stream's position, behind what it read ahead: another reader of the same open file, such
// as the next program on a shared standard input, goes on from there.
void SettleReadOffset(FILE* stream);

// The position of `stream` in bytes from the start, in 64 bits wherever long has 32; -1 when it
// cannot be told.
int64_t StreamPosition(FILE* stream);

// Saving a file whole. A save writes a new temporary file in the folder of the file that it
// replaces or creates, and puts it in that file's place only once it is complete. From its
// creation on the temporary file is reached through its descriptor alone, and by name only to be
// renamed or removed, so that whoever else may write to the folder cannot turn the save against
// another file.

// What a path names, symbolic links followed.
enum class PathKind { kMissing, kRegularFile, kOther };

// What a save keeps of the file that it replaces, besides the contents.
struct ExistingFile {
  PathKind kind = PathKind::kMissing;
  unsigned mode = 0;             // the permission bits, 07777, where the system has them
  unsigned long long owner = 0;  // user and group, where the system has them
  unsigned long long group = 0;
  unsigned attributes = 0;  // the attributes that Windows keeps beside the mode
  bool writable = false;    // this process may write to it
  bool shared = false;      // other hard links lead to it too
  bool renamable = true;    // the folder lets this process rename it (a sticky one may not)
};

// Whether `path`, through its symbolic links, names an open descriptor (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) rather than a file in a folder.
bool NamesDescriptor(const char* path);
// Where a save of `path` writes: the folder, and the name within it, of the file that it replaces
// or creates, every symbolic link on the way followed to its end, which need not exist yet. False
// when there is no such place: the links go round, or the last part is no name ("." or "..").
bool SaveLocation(const char* path, std::string& folder, std::string& name);

// The folder that a save makes its temporary file in, held open where the system can hold a
// folder, so that the create, the rename and the removal all reach the same one.
class SaveFolder {
 public:
  SaveFolder() = default;
  ~SaveFolder();
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  bool Open(const std::string& path);
  // Whether what the folder holds may be renamed and removed: not so in an append-only or
  // immutable folder, which takes new files but never lets them go.
  bool LetsGoOfEntries() const;
  // What `name` in the folder is, symbolic links followed.
  ExistingFile Describe(const std::string& name) const;
  // Creates `name` as a new file, never through a link, readable and writable by its owner alone
  // (on Windows hidden, as a temporary file that a kill may leave should be); its descriptor, or
  // -1 with `error` set to errno's value (EEXIST when the name is taken).
  int CreateNew(const std::string& name, int& error) const;
  // Gives the open file `descriptor` what `file` carries (owner and group, mode, extended
  // attributes and with them access lists, Windows' attributes), `name` being that file; false
  // when any of it cannot be given.
  bool GiveTraits(int descriptor, const std::string& name, const ExistingFile& file) const;
  // Gives the open file `descriptor`, which is to be a new file, what fopen gives a new file: the
  // mode 0666 less the umask, and on Windows no hidden attribute.
  bool GiveNewFileTraits(int descriptor) const;
  // Renames `from` to `to`, replacing a file at `to` in one step.
  bool Rename(const std::string& from, const std::string& to) const;
  // Writes the contents of `descriptor` over the file `name` itself, which keeps its identity,
  // links and all it carries, and makes them reach the disk.
  bool CopyOver(int descriptor, const std::string& name) const;
  // Removes `name`; on POSIX systems with what a signal handler may call.
  bool Remove(const std::string& name) const;

 private:
  std::string path_;
  int descriptor_ = -1;  // where the system opens folders
};

// Makes the file's contents reach the disk before it returns true.
bool FlushDescriptor(int descriptor);
void CloseDescriptor(int descriptor);
// A new stream with the fopen mode `mode` on a duplicate of `descriptor`, in binary mode, so that
// closing it leaves `descriptor` open. Null if the descriptor cannot be duplicated.
FILE* StreamOnDuplicate(int descriptor, const char* mode);

// The bytes that this process can still write to the file system that holds `path`; -1 when that
// cannot be known.
int64_t FreeDiskSpace(const char* path);

// Has `cleanup` run when a signal whose default ends the process ends it (SIGINT, SIGTERM, SIGHUP,
// SIGXFSZ, SIGPIPE; on Windows Ctrl-C, Ctrl-Break and the console's closing): it may call only
// what a signal handler may, and the process then ends as it would have without it, by the same
// signal or with the same status. A signal that the process ignores or handles itself when the
// first cleanup is registered is left so. At most four cleanups, run in the order given.
void OnInterruption(void (*cleanup)());
// Writes `text` to standard error past its stream, with what a signal handler may call.
void WriteToStandardErrorNow(const char* text);

// The columns of the terminal (on Windows, the console window) that `stream` is on; 0 where that
// cannot be known.
int TerminalColumns(FILE* stream);

// Whether `stream` is on a terminal (on Windows, a console), where a person reads what comes as it
// comes, rather than on a pipe, a file or a device.
bool IsTerminal(FILE* stream);

// A new stream with the fopen mode `mode` ("rb" or "wb") on a duplicate of `stream`'s
// descriptor, in binary mode, so that closing it leaves `stream` open; a stream to write is flushed
// first. Null if the descriptor cannot be duplicated.
FILE* DuplicateStream(FILE* stream, const char* mode);

// Whether this processor, and the system's saving of its registers, runs AVX2 instructions.
bool CpuHasAvx2();
// Whether this processor runs AVX-512 F, BW, DQ and VL instructions, and the system saves the
// 512-bit and mask registers.
bool CpuHasAvx512();
// What CpuHasAvx512 asks of a processor: whether CPUID leaf 7's EBX `leaf7Ebx` has AVX-512 F, BW,
// DQ and VL, and the register state that the system saves (XCR0) `savedState` those registers.
bool Avx512Usable(unsigned leaf7Ebx, unsigned long long savedState);
// Whether this processor runs SSE4.1 instructions.
bool CpuHasSse41();

// For a program of the desktop rather than of the console, as the demo is on Windows, where such
// a program starts with no standard output. Unless it already goes to a pipe, a file or a
// console, standard output goes to the console of the program that started this one or, where
// there is none, is kept and shown in a message box titled `title` (UTF-8) as the process exits,
// if anything was written. Elsewhere standard output is left as it is.
void ShowOutputOfDesktopProgram(const char* title);
