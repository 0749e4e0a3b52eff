#pragma once

#include <string>

// What the tools share on their command lines, as the GNU tools have it: -h and --help print the
// help on standard output, --version the version, and wrong usage names the argument at fault on
// standard error with the usage, status 2.
struct Tool {
  const char* name;
  const char* usage;  // the usage lines, each ending in a newline
  const char* help;   // what follows the usage in the help
};

// The status of wrong usage.
const int kUsageStatus = 2;

// Prints the help or the version and returns true when an argument asks for one; the tool then
// ends with status 0 and does nothing else.
bool PrintsHelpOrVersion(const Tool& tool, int argc, char** argv);

// Prints "NAME: problem" and the usage on standard error; returns kUsageStatus.
int UsageError(const Tool& tool, const std::string& problem);

// `argument` in quotes, for naming it in a problem.
std::string Quoted(const std::string& argument);
