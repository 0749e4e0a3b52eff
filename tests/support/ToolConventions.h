#pragma once

#include <string>
#include <vector>

// The command-line conventions that every tool keeps, checked through a child process.

// -h and --help print the help (the usage first) on standard output and exit 0, whatever other
// arguments stand beside them; --version prints "NAME VERSION".
void ExpectHelpAndVersion(const std::string& program, const std::string& name);

// `argv` is wrong usage: status 2, nothing on standard output, and on standard error first
// "NAME: problem", then the usage.
void ExpectUsageError(const std::vector<std::string>& argv, const std::string& name,
                      const std::string& problem, const std::string& workingDirectory = "");
