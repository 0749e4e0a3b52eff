// Extended attributes and folder flags, where a POSIX system has them.
#pragma once

#include <cstdint>
#include <string>

// What only some POSIX systems give a file or a folder beyond its mode and owner.

// Copies the extended attributes of the file `from` (on Linux they carry its access lists) to the
// open file `to`; false when any of them cannot be read or given.
bool CopyExtendedAttributes(const std::string& from, int to);
// Whether the open folder `folder` is append-only or immutable: it may take new files, but lets
// none of them be renamed or removed.
bool FolderKeepsEntries(int folder);
// Makes room on the disk for the open file `file` to hold `size` bytes, keeping its size and
// contents, so that writing them over it cannot run out of space midway; false where the disk has
// not the room. True where the file system reserves nothing ahead.
bool ReserveRoom(int file, int64_t size);
