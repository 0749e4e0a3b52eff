#pragma once

#include <string>

#include "CFile.h"

// Where a save writes, so that no failure and no kill leaves a regular file half-written: a fresh
// temporary file in the same folder, put in the file's place only once it is complete, or the path
// itself for what is not a regular file (a device, a FIFO), as before. A symbolic link is written
// through: the file it leads to is replaced and the link stays. One save is under way at a time;
// a fatal path of the file layer ends the process from within a write or a close, and at exit the
// temporary file of a save that did not finish is removed.
class SaveTarget {
 public:
  // Opens where a save of `path` goes, with "wb"; every message of the handle names `path`.
  FileHandle* Open(const char* path);
  // Once the handle is closed: puts the temporary file in place of the target, flushing it to the
  // disk first where it replaces a file, and giving it that file's permissions.
  void Commit();

 private:
  // Creates a new temporary file beside `target_`; false where the folder refuses new files.
  bool CreateTemporary();

  const char* path_ = nullptr;  // the user's path, which names the file in messages
  std::string target_;          // the file replaced: the path, or where its link leads
  std::string temporary_;       // empty when the save writes in place
  bool replacing_ = false;      // an existing file is replaced
  unsigned mode_ = 0;           // that file's permission bits
};
