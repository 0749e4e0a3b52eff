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

// The saves whose temporary files are not yet in place or removed, each a folder and a name in
// it; a few at once, for images saved together. A signal may come at any time, so a slot's name
// is set before its folder and its folder cleared first.
const int kMostPending = 8;
const SaveFolder* volatile pendingFolders[kMostPending] = {};
const std::string* volatile pendingNames[kMostPending] = {};

// With what a signal handler may call, for it runs at an interruption too.
void RemovePending() {
  for (int i = 0; i < kMostPending; ++i) {
    const SaveFolder* folder = pendingFolders[i];
    if (folder != nullptr) {
      pendingFolders[i] = nullptr;
      folder->Remove(*pendingNames[i]);
    }
  }
}

// False when every slot is taken.
bool SetPending(const SaveFolder& folder, const std::string& name) {
  static bool removedAtExit = false;
  if (!removedAtExit) {
    std::atexit(RemovePending);
    OnInterruption(RemovePending);
    removedAtExit = true;
  }
  for (int i = 0; i < kMostPending; ++i) {
    if (pendingFolders[i] == nullptr) {
      pendingNames[i] = &name;
      pendingFolders[i] = &folder;
      return true;
    }
  }
  return false;
}

void ForgetPending(const std::string& name) {
  for (int i = 0; i < kMostPending; ++i) {
    if (pendingFolders[i] != nullptr && pendingNames[i] == &name) {
      pendingFolders[i] = nullptr;
    }
  }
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
  bool renamed = false;
  if (!replacing || CanReplaceByRename()) {
    // Without the flush, a crash after the rename could leave an empty file where the old one was.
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
  ForgetPending(temporary_);
  CloseDescriptor(descriptor_);
  descriptor_ = -1;
  temporary_.clear();
}

SaveTarget::~SaveTarget() {
  // A save that an exception (running out of memory) left unfinished leaves nothing behind.
  if (!temporary_.empty()) {
    ForgetPending(temporary_);
    folder_.Remove(temporary_);
    CloseDescriptor(descriptor_);
  }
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
      if (!SetPending(folder_, temporary_)) {
        folder_.Remove(temporary_);
        CFile.Fatal(kOpening, path_);  // more saves at once than an exit could clean up after
      }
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
