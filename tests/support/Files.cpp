/*
 * Gives tests scratch directories, whole-file reads and writes, and checks on paths and
 * descriptors. A ScratchDir first asks ReuseScratchDir for a directory of the parent's; only
 * without one does it make its own and note it, so the order in which a test makes them matters.
 * Path strings pass through u8path, which reads them as UTF-8.
 */
#include "Files.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "Child.h"

namespace {

// An exit handler takes no arguments, so the descriptor waits here; a later call replaces it.
int watchedFd = -1;

bool IsOpen(int fd) {
#if defined(_WIN32)
  return _get_osfhandle(fd) != -1;
#else
  return fcntl(fd, F_GETFD) != -1;
#endif
}

void ReportWatchedFd() {
  std::printf("%s\n", IsOpen(watchedFd) ? "open" : "closed");
}

}  // namespace

ScratchDir::ScratchDir() {
  if (ReuseScratchDir(path_)) {
    owned_ = false;  // the parent's, which removes it
    return;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate = temp / ("tesk-" + std::to_string(random() % 1000000000));
    // False means that the name is taken, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.u8string();
    }
  }
  if (path_.empty()) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  NoteScratchDir(path_);
}

ScratchDir::~ScratchDir() {
  if (owned_) {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
  }
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReportAtExitWhetherClosed(int fd) {
  watchedFd = fd;
  std::atexit(ReportWatchedFd);
}

int NextFreeDescriptor() {
#if defined(_WIN32)
  int next = _dup(0);
  _close(next);
#else
  // dup takes the lowest free number, and closing frees it again; descriptor 0 must be open.
  int next = dup(0);
  close(next);
#endif
  return next;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir))) {
    names.push_back(entry.path().filename().u8string());
  }
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // An error while looking counts as absent.
  return std::filesystem::exists(std::filesystem::u8path(path), ignored);
}
