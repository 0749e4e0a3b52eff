// Making the folder that a tool writes its files into.
#pragma once

#include <string>

// Makes the directory `dir` (UTF-8) and its missing parents, as the tools make the folder they
// write into; one that cannot be made, or a path that names something else, ends the program
// with "DIR : Error while making directory" on standard output and status 1, in the file layer's
// form.
void MakeDirectory(const std::string& dir);
