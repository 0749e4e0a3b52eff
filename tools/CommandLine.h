// What the tools share on their command lines.
#pragma once

#include <string>
#include <vector>

// What the tools share on their command lines, as the GNU tools have it: -h and --help print the
// help on standard output, --version the version, "--" ends the options, and wrong usage names
// the argument at fault on standard error with the usage, status 2.
struct Tool {
  const char* name;
  const char* usage;  // the usage lines, each ending in a newline
  const char* help;   // what follows the usage in the help
  // The option, if any, that takes the next argument as its value, whatever that argument is:
  // "--out --" names a folder "--".
  const char* optionWithValue = nullptr;
};

// The status of wrong usage.
const int kUsageStatus = 2;

// The arguments after the program's name. One that begins with '-' is an option, except "-"
// alone (standard input or output, to tools that read or write files) and anything after the
// first "--", which ends the options and is not itself an argument.
// The value of `optionWithValue` follows it as an argument of its own that is no option.
class Arguments {
 public:
  // `list`: the arguments after the program's name.
  Arguments(const std::vector<std::string>& list, const char* optionWithValue);

  size_t Count() const { return list_.size(); }
  const std::string& operator[](size_t i) const { return list_[i]; }
  bool IsOption(size_t i) const { return option_[i]; }
  // Whether the command line held "--".
  bool HasEndOfOptions() const { return endOfOptions_; }

 private:
  std::vector<std::string> list_;
  std::vector<bool> option_;
  bool endOfOptions_ = false;
};

// Runs a tool as every tool runs, on its arguments in UTF-8 (on Windows from the wide command
// line, its wildcards expanded) and with a console showing UTF-8: -h, --help or --version alone
// prints the help or the version, and beside any other argument is wrong usage; otherwise `body`
// does the work and returns the status. Running out of memory ends the tool with "NAME : Out of
// memory" on standard output and status 1, as the file layer's failures end. Whatever the status,
// output that could not be written to standard output is reported as FlushOutput does, with
// status 1.
int RunTool(const Tool& tool, int argc, char** argv, int (*body)(const Arguments&));

// Writes out what is pending on standard output; where that fails, or failed before, reports
// "NAME: error writing standard output: REASON" on standard error and ends the program with
// status 1, for a tool that prints as it goes must not go on when its output is lost.
// `beforeReport`, if given, runs first, to clear what stands on standard error's terminal.
void FlushOutput(const Tool& tool, void (*beforeReport)() = nullptr);

// Prints "NAME: problem" and the usage on standard error; returns kUsageStatus.
int UsageError(const Tool& tool, const std::string& problem);

// `argument` in quotes, for naming it in a problem.
std::string Quoted(const std::string& argument);
