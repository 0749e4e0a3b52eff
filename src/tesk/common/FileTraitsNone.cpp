// Where the system gives files no extended attributes, folders no flags and files no room
// reserved ahead that this code reads.
#include "FileTraits.h"

bool CopyExtendedAttributes(const std::string&, int) {
  return true;
}

bool FolderKeepsEntries(int) {
  return false;
}

bool ReserveRoom(int, int64_t) {
  return true;
}
