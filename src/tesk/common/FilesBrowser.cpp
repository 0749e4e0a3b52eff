// Files in the browser, whose files are the page's own (or, under node, the machine's through an
// emulation of descriptors whose duplicates share one file). Blocks are read through the stream,
// and nobody else writes the files nor does any carry owners, links or attributes, so a save
// writes the path in place, as fopen does.
#include "Platform.h"

int64_t ReadBlocksAt(FILE*, int64_t, void* const*, size_t, int) {
  return -1;
}

bool NamesDescriptor(const char*) {
  return false;
}

bool SaveLocation(const char*, std::string&, std::string&) {
  return false;
}

SaveFolder::~SaveFolder() = default;

// No folder is held open: the save goes to its path.
bool SaveFolder::Open(const std::string& path) {
  path_ = path;
  descriptor_ = -1;
  return false;
}

bool SaveFolder::LetsGoOfEntries() const {
  return false;
}

ExistingFile SaveFolder::Describe(const std::string&) const {
  return ExistingFile();
}

int SaveFolder::CreateNew(const std::string&, int& error) const {
  error = 0;
  return -1;
}

bool SaveFolder::GiveTraits(int, const std::string&, const ExistingFile&) const {
  return false;
}

bool SaveFolder::GiveNewFileTraits(int) const {
  return false;
}

bool SaveFolder::Rename(const std::string&, const std::string&) const {
  return false;
}

bool SaveFolder::CopyOver(int, const std::string&) const {
  return false;
}

bool SaveFolder::Remove(const std::string&) const {
  return false;
}
