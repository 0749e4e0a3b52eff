#include "SaveTarget.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "../common/Platform.h"

namespace {

const char* const kOpening = "Error while opening file";
const char* const kWriting = "Error while writing file";

// A long name keeps this much of itself in the temporary's name, which must stay within the
// 255 bytes that file systems allow a name.
const size_t kLongestNamePart = 200;
const int kAttempts = 100;

// The temporary file of the save under way, until it is put in place.
char* pending = nullptr;

void RemovePending() {
  if (pending != nullptr) {
    RemoveFile(pending);
    std::free(pending);
    pending = nullptr;
  }
}

void SetPending(const std::string& path) {
  static bool removedAtExit = false;
  if (!removedAtExit) {
    std::atexit(RemovePending);
    removedAtExit = true;
  }
  RemovePending();  // left by a save that never returned nor exited
  pending = static_cast<char*>(std::malloc(path.size() + 1));
  if (pending != nullptr) {
    std::memcpy(pending, path.c_str(), path.size() + 1);
  }
}

void ForgetPending() {
  std::free(pending);
  pending = nullptr;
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
  target_ = path;
  if (NamesDevice(path)) {
    return CFile.Open(path, "wb");  // which refuses it, before a temporary file could replace it
  }
  // A descriptor's name (whatever its descriptor leads to, such as a redirection that more is
  // written to) and a link whose end cannot be reached are written through as fopen does.
  bool inPlace = NamesDescriptor(path) || (IsSymbolicLink(path) && !ResolvedPath(path, target_));
  PathKind kind = inPlace ? PathKind::kOther : KindOfPath(target_.c_str(), mode_);
  if (kind == PathKind::kRegularFile && !IsWritable(target_.c_str())) {
    CFile.Fatal(kOpening, path);  // a renamed file would replace what "wb" may not open
  }
  replacing_ = kind == PathKind::kRegularFile;
  if (kind == PathKind::kOther || !CreateTemporary()) {
    return CFile.Open(path, "wb");
  }
  return CFile.Open(temporary_.c_str(), "wb", path);
}

void SaveTarget::Commit() {
  if (temporary_.empty()) {
    return;
  }
  // Without the flush, a crash after the rename could leave an empty file where the old one was.
  if (replacing_ && (!FlushToDisk(temporary_.c_str()) || !SetFileMode(temporary_.c_str(), mode_))) {
    CFile.Fatal(kWriting, path_);
  }
  if (!RenameOver(temporary_.c_str(), target_.c_str())) {
    CFile.Fatal(kWriting, path_);
  }
  ForgetPending();
}

bool SaveTarget::CreateTemporary() {
  std::filesystem::path target = std::filesystem::u8path(target_);
  std::string name = target.filename().u8string().substr(0, kLongestNamePart);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        (target.parent_path() / std::filesystem::u8path("." + name + "." + RandomPart() + ".tmp"))
            .u8string();
    int error = CreateNewFile(candidate.c_str());
    if (error == 0) {
      temporary_ = candidate;
      SetPending(temporary_);
      return true;
    }
    if (error == EACCES || error == EPERM) {
      return false;  // a writable file in a folder that takes no new files is written in place
    }
    if (error != EEXIST) {
      break;
    }
  }
  CFile.Fatal(kOpening, path_);
}
