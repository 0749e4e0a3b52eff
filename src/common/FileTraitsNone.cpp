// Where the system gives files no extended attributes and folders no flags that this code reads.
#include "FileTraits.h"

bool CopyExtendedAttributes(const std::string&, int) {
  return true;
}

bool FolderKeepsEntries(int) {
  return false;
}
