#pragma once

// What Child.cpp needs from the system, in ChildPosix.cpp or ChildWindows.cpp.

#include <functional>
#include <string>

#include "Child.h"

// The path of the running test program.
std::string SelfPath();

// Runs `body` in a forked child into `result` and returns true, where forking is reliable; else
// returns false and leaves RunInChild to run the test program again.
bool RunForked(const std::function<void()>& body, ChildResult& result);
