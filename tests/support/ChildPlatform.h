#pragma once

// What Child.cpp needs from the system, in ChildPosix.cpp or ChildWindows.cpp.

#include <functional>
#include <string>
#include <vector>

#include "Child.h"

// The path of the running test program.
std::string SelfPath();

// Runs `body` in a forked child into `result` and returns true, where forking is reliable; else
// returns false and leaves RunInChild to run the test program again.
bool RunForked(const std::function<void()>& body, ChildResult& result);

#if !defined(_WIN32)
// In a forked child: becomes the program, under the emulator that the build names if any, in
// `workingDirectory` unless that is empty; status 126 or 127 when it cannot.
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv,
                              const std::string& workingDirectory);
#endif
