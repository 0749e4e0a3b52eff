// What the tools share on their command lines: usage, --help and --version, and arguments.
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tesk/common/Platform.h"
#include "tesk/io/CFile.h"

namespace {

bool AsksForHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help";
}

bool AsksForVersion(const std::string& argument) {
  return argument == "--version";
}

// False, with the reason on standard error, when standard output lost something.
bool OutputWritten(const Tool& tool, void (*beforeReport)() = nullptr) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
    return true;
  }
  // An error of an earlier write has left no reason behind when this flush succeeded.
  int reason = errno;
  if (beforeReport != nullptr) {
    beforeReport();
  }
  std::fprintf(stderr, "%s: error writing standard output%s%s\n", tool.name,
               reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
  return false;
}

// The status of a help or version request, printed; -1 when the arguments hold none. Such a
// request stands alone, for what else stands beside it would be silently ignored.
int HelpOrVersion(const Tool& tool, const Arguments& arguments) {
  for (size_t i = 0; i < arguments.Count(); ++i) {
    if (!arguments.IsOption(i) || !(AsksForHelp(arguments[i]) || AsksForVersion(arguments[i]))) {
      continue;
    }
    if (arguments.Count() > 1 || arguments.HasEndOfOptions()) {
      return UsageError(tool, Quoted(arguments[i]) + " takes no other arguments");
    }
    if (AsksForHelp(arguments[i])) {
      std::printf("%s\n%s", tool.usage, tool.help);
    } else {
      std::printf("%s %s\n", tool.name, TESK_VERSION);
    }
    return 0;
  }
  return -1;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& list, const char* optionWithValue) {
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& argument = list[i];
    if (!endOfOptions_ && argument == "--") {
      endOfOptions_ = true;
      continue;
    }
    bool option = !endOfOptions_ && argument.size() > 1 && argument[0] == '-';
    list_.push_back(argument);
    option_.push_back(option);
    if (option && optionWithValue != nullptr && argument == optionWithValue &&
        i + 1 < list.size()) {
      list_.push_back(list[++i]);
      option_.push_back(false);
    }
  }
}

namespace {

const char* toolName = "";

// Memory that cannot be had ends the tool with its line, at once: the exception that the
// allocation would throw needs memory too, and without any the C++ runtime could only abort.
void OutOfMemory() {
  std::fprintf(CFile.FailureStream(), "%s : Out of memory\n", toolName);
  std::exit(1);
}

}  // namespace

int RunTool(const Tool& tool, int argc, char** argv, int (*body)(const Arguments&)) {
  toolName = tool.name;
  std::set_new_handler(OutOfMemory);
  int status = 0;
  ShowUtf8OnConsole();
  try {
    Arguments arguments(ProgramArguments(argc, argv), tool.optionWithValue);
    status = HelpOrVersion(tool, arguments);
    if (status < 0) {
      status = body(arguments);
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(CFile.FailureStream(), "%s : Out of memory\n", tool.name);
    status = 1;
  }
  return OutputWritten(tool) ? status : 1;
}

void FlushOutput(const Tool& tool, void (*beforeReport)()) {
  if (!OutputWritten(tool, beforeReport)) {
    std::exit(1);
  }
}

int UsageError(const Tool& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", tool.name, problem.c_str(),
               tool.usage, tool.name);
  return kUsageStatus;
}

std::string Quoted(const std::string& argument) {
  return "'" + argument + "'";
}
