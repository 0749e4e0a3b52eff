#include "ToolConventions.h"

#include <gtest/gtest.h>

#include "Child.h"

void ExpectHelpAndVersion(const std::string& program, const std::string& name) {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {program, "-h"}, {program, "--help"}, {program, "x", "--help", "--rle"}}) {
    SCOPED_TRACE(argv[1]);
    ChildResult help = RunProgram(argv);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: " + name + " ", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
    EXPECT_EQ(RunProgramForErrors(argv).output, "");
  }
  ChildResult version = RunProgram({program, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, name + " " + TESK_VERSION + "\n");
}

void ExpectUsageError(const std::vector<std::string>& argv, const std::string& name,
                      const std::string& problem, const std::string& workingDirectory) {
  ChildResult output = RunProgram(argv, {}, workingDirectory);
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.output, "");
  ChildResult errors = RunProgramForErrors(argv, {}, workingDirectory);
  EXPECT_EQ(errors.status, 2);
  EXPECT_EQ(errors.output.rfind(name + ": " + problem + "\nusage: " + name + " ", 0), 0u)
      << errors.output;
}
