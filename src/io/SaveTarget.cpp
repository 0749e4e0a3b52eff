// Where a save writes: a temporary file that takes the file's place, or its contents, once whole.
#include "SaveTarget.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

namespace {

const char* const kOpening = "Error while opening file";
const char* const kWriting = "Error while writing file";

// A long name keeps this much of itself in the temporary's name, which must stay within the
// 255 bytes (or UTF-16 units) that file systems allow a name.
const size_t kLongestNamePart = 200;
const int kAttempts = 100;

// The save whose temporary file is not yet in place or removed. A signal may come at any time, so
// the name is set before the folder and the folder cleared first.
const SaveFolder* volatile pendingFolder = nullptr;
const std::string* volatile pendingName = nullptr;

// With what a signal handler may call, for it runs at an interruption too.
void RemovePending() {
  const SaveFolder* folder = pendingFolder;
  if (folder != nullptr) {
    pendingFolder = nullptr;
    folder->Remove(*pendingName);
  }
}

void SetPending(const SaveFolder& folder, const std::string& name) {
  static bool removedAtExit = false;
  if (!removedAtExit) {
    std::atexit(RemovePending);
    OnInterruption(RemovePending);
    removedAtExit = true;
  }
  pendingName = &name;
  pendingFolder = &folder;
}

void ForgetPending() {
  pendingFolder = nullptr;
}

// At most `size` bytes of the UTF-8 `text`, cut where a character begins.
std::string Shortened(const std::string& text, size_t size) {
  if (text.size() <= size) {
    return text;
  }
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  return text.substr(0, size);
}

uint64_t Seed() {
  std::random_device device;
  return device() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Six letters or digits that another save, in this process or another, is unlikely to choose.
std::string RandomPart() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 random(Seed());
  std::string part;
  for (int i = 0; i < 6; ++i) {
    part += kLetters[random() % (sizeof kLetters - 1)];
  }
  return part;
}

}  // namespace

FileHandle* SaveTarget::Open(const char* path) {
  path_ = path;
  // A device's name (refused), a descriptor's name (whatever it leads to, such as a redirection
  // that more is written to) and a path that leads nowhere a file can be made are written as
  // fopen writes them.
  std::string folder;
  if (NamesDevice(path) || NamesDescriptor(path) || !SaveLocation(path, folder, name_) ||
      !folder_.Open(folder)) {
    return CFile.Open(path, "wb");
  }
  existing_ = folder_.Describe(name_);
  if (existing_.kind == PathKind::kOther) {
    return CFile.Open(path, "wb");
  }
  if (existing_.kind == PathKind::kRegularFile && !existing_.writable) {
    CFile.Fatal(kOpening, path);  // a renamed file would replace what "wb" may not open
  }
  // A folder that lets no file go would keep the temporary file for ever.
  if (!folder_.LetsGoOfEntries() || !CreateTemporary()) {
    return CFile.Open(path, "wb");
  }
  return CFile.Adopt(descriptor_, path, "wb");
}

void SaveTarget::Commit() {
  if (temporary_.empty()) {
    return;
  }
  bool replacing = existing_.kind == PathKind::kRegularFile;
  if (!replacing && !folder_.GiveNewFileTraits(descriptor_)) {
    CFile.Fatal(kWriting, path_);
  }
  // Without the flush, a crash after the rename could leave an empty file where the old one was.
  bool renamed = false;
  if (!replacing || CanReplaceByRename()) {
    if (replacing && !FlushDescriptor(descriptor_)) {
      CFile.Fatal(kWriting, path_);
    }
    renamed = folder_.Rename(temporary_, name_);
    // A new file has nothing to be copied over.
    if (!renamed && !replacing) {
      CFile.Fatal(kWriting, path_);
    }
  }
  // The rename refused (a sticky folder, a file mounted on its own) or not to be made: the file
  // itself takes the new contents.
  if (!renamed) {
    if (!folder_.CopyOver(descriptor_, name_)) {
      CFile.Fatal(kWriting, path_);
    }
    folder_.Remove(temporary_);
  }
  ForgetPending();
  CloseDescriptor(descriptor_);
}

bool SaveTarget::CanReplaceByRename() {
  return !existing_.shared && existing_.renamable &&
         folder_.GiveTraits(descriptor_, name_, existing_);
}

bool SaveTarget::CreateTemporary() {
  std::string name = Shortened(name_, kLongestNamePart);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = "." + name + "." + RandomPart() + ".tmp";
    int error = 0;
    descriptor_ = folder_.CreateNew(candidate, error);
    if (descriptor_ >= 0) {
      temporary_ = candidate;
      SetPending(folder_, temporary_);
      return true;
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
      return false;  // a writable file in a folder that takes no new files is written in place
    }
    if (error != EEXIST) {
      break;
    }
  }
  CFile.Fatal(kOpening, path_);
}
