#pragma once

#include <string>
#include <vector>

#include "Child.h"

// The command-line conventions that every tool keeps, checked through a child process.

// -h and --help print the help (the usage first) on standard output and exit 0; --version prints
// "NAME VERSION". Each stands alone: beside any other argument, "--" too, it is wrong usage.
// Where standard output takes nothing, they fail as ExpectLostOutputReported says.
void ExpectHelpAndVersion(const std::string& program, const std::string& name);

// `argv` is wrong usage: status 2, nothing on standard output, and on standard error first
// "NAME: problem", then the usage.
void ExpectUsageError(const std::vector<std::string>& argv, const std::string& name,
                      const std::string& problem, const std::string& workingDirectory = "");

#if !defined(_WIN32)
// Runs `argv` with its standard output on /dev/full, which takes nothing, and returns what it
// wrote on standard error and how it ended.
ChildResult RunProgramIntoFullDevice(const std::vector<std::string>& argv,
                                     const std::string& workingDirectory = "");

// `argv`, run with its standard output on /dev/full, ends with status 1 and says so on standard
// error: "NAME: error writing standard output: No space left on device".
void ExpectLostOutputReported(const std::vector<std::string>& argv, const std::string& name,
                              const std::string& workingDirectory = "");

// Runs `argv` with its address space limited to `bytes`, its standard error dropped.
ChildResult RunProgramWithAddressSpace(const std::vector<std::string>& argv, size_t bytes,
                                       const std::string& workingDirectory = "");

// Why a limited address space tells nothing in this build (the sanitizers' shadow memory, an
// emulator's reservation), or nullptr where it does.
const char* WhyAddressSpaceCannotBeLimited();

// Runs `argv` under every address-space limit from the least in which the tool starts at all
// (found with --version) up to `span` bytes more, in steps of `step`: each run either ends with
// status 0 and `fullOutput`, or with status 1 and exactly one line "... : Out of memory" on
// standard output, never on a signal; and some run, where it is the tool's own allocation that
// fails, ends with "NAME : Out of memory". A run that fails leaves no temporary file in
// `savedInto`, where the tool saves, if given.
void ExpectOutOfMemoryIsOneLine(const std::vector<std::string>& argv, const std::string& name,
                                const std::string& fullOutput, size_t span, size_t step,
                                const std::string& workingDirectory = "",
                                const std::string& savedInto = "");

// Runs `argv` with `allocator`, a library that refuses every allocation from the first, in front
// of the C library's: the tool ends with "NAME : Out of memory" and status 1, not with the C++
// runtime's abort, and leaves no temporary file in `savedInto`, if given.
void ExpectNoMemoryAtAllIsOneLine(const std::vector<std::string>& argv, const std::string& name,
                                  const std::string& allocator,
                                  const std::string& workingDirectory = "",
                                  const std::string& savedInto = "");
#endif
