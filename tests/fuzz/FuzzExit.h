#pragma once

#include <functional>

// The fuzz harnesses link with -Wl,--wrap=exit, so that every call of exit in the code under test
// comes here first. While RunCatchingExit runs its body, an exit jumps back out of the body
// instead of ending the process: a fatal path of the file layer or the TGA code becomes a return
// to the fuzzing loop. Outside the body, exit ends the process as always.
//
// The jump skips the destructors of the frames in between, so what a fatal path leaves on the
// heap stays there (the file itself is closed by the fatal helpers before they exit). With the
// address sanitizer those blocks are known and told to the leak checker as no leaks, so that a
// leak it reports is one of a path that returned.

// Runs `body`; true if it returned, false if it called exit, whose status is then in `status`.
bool RunCatchingExit(const std::function<void()>& body, int& status);
