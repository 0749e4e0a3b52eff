#include "CommandLine.h"

#include <cstdio>
#include <cstring>

bool PrintsHelpOrVersion(const Tool& tool, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s\n%s", tool.usage, tool.help);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", tool.name, TESK_VERSION);
      return true;
    }
  }
  return false;
}

int UsageError(const Tool& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", tool.name, problem.c_str(),
               tool.usage, tool.name);
  return kUsageStatus;
}

std::string Quoted(const std::string& argument) {
  return "'" + argument + "'";
}
