#pragma once

// Programs run with their standard streams on a terminal, as a person at one runs them: POSIX
// systems only, where a pseudo-terminal stands in for it.

#include <string>
#include <vector>

#include "Child.h"

// Where a program's standard output or standard error goes.
enum class Stream {
  kTerminal,  // a pseudo-terminal, one for both streams when both go there
  kPipe,
  kFile,
  kFullDevice,  // /dev/full, which takes nothing
};

// What a program wrote, where, and how it ended.
struct StreamsResult {
  bool exited = false;
  int status = -1;       // as in ChildResult
  std::string terminal;  // every byte that reached the terminal, as it came
  std::string output;    // standard output, when it went to a pipe or a file
  std::string errors;    // standard error, likewise
};

// Runs a program to its end with its standard output on `output` and its standard error on
// `errors`. The terminal keeps the settings a terminal starts with, so "\n" reaches it as "\r\n".
// With `columns`, the terminal is that many columns wide (else it tells no width).
StreamsResult RunProgramOn(Stream output, Stream errors, const std::vector<std::string>& argv,
                           const std::string& workingDirectory = "", int columns = 0);

// The lines that a terminal shows after `bytes`, each without the spaces at its end, and an empty
// last line where the cursor ends at the start of one: '\r' takes the cursor to the start of its
// line, '\n' straight down to the next, and any other byte is put at the cursor, over what is
// there.
std::vector<std::string> ScreenLines(const std::string& bytes);
