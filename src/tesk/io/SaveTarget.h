// Where a save writes, so that no failure and no kill leaves a file half-written.
#pragma once

#include <string>

#include "../common/Platform.h"
#include "CFile.h"

// Where a save writes, so that no failure and no kill leaves a regular file half-written: a fresh
// temporary file in the same folder, reached through its descriptor alone, which takes the place
// of the file only once it is complete, or the path itself for what is not a regular file (a
// device, a FIFO), as before. A symbolic link is written through: the file it leads to is
// replaced and the link stays. What the file carries stays with it: its owner, group, mode and
// extended attributes are given to the temporary file and, where they cannot be, or other links
// lead to the file, or the folder refuses the rename, the complete temporary file is copied over
// the file itself. A few saves may be under way at once, as images saved together are; a fatal path
// of the file layer ends the process from within a write or a close, and at exit, at an
// interruption and as an exception unwinds, the temporary files of saves that did not finish are
// removed.
class SaveTarget {
 public:
  SaveTarget() = default;
  // Removes the temporary file of a save that did not reach its Commit.
  ~SaveTarget();
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Opens where a save of `path` goes, with "wb"; every message of the handle names `path`.
  FileHandle* Open(const char* path);
  // Once the handle is closed: puts the temporary file's contents in place of the file's.
  void Commit();

 private:
  // Creates a new temporary file in the folder; false where the folder takes no new files.
  bool CreateTemporary();
  // Whether the temporary file can take the file's place by a rename, given all it carries.
  bool CanReplaceByRename();

  const char* path_ = nullptr;  // the user's path, which names the file in messages
  SaveFolder folder_;
  std::string name_;       // of the file replaced or made, in the folder
  ExistingFile existing_;  // what is there now
  std::string temporary_;  // the temporary file's name in the folder; empty when writing in place
  int descriptor_ = -1;    // the temporary file's
};
