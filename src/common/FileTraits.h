// Extended attributes and folder flags, where a POSIX system has them.
#pragma once

#include <string>

// What only some POSIX systems give a file or a folder beyond its mode and owner.

// Copies the extended attributes of the file `from` (on Linux they carry its access lists) to the
// open file `to`; false when any of them cannot be read or given.
bool CopyExtendedAttributes(const std::string& from, int to);
// Whether the open folder `folder` is append-only or immutable: it may take new files, but lets
// none of them be renamed or removed.
bool FolderKeepsEntries(int folder);
