/*
 * Runs a tool in child processes and turns what it printed and how it ended into gtest
 * expectations about help, wrong usage, lost output and exhausted memory. ExpectHelpAndVersion
 * builds on ExpectUsageError and, off Windows, on ExpectLostOutputReported. The runs on a full
 * device or in a limited address space share ExecInChild and differ in the step it takes right
 * before exec. ExpectOutOfMemoryIsOneLine first searches for the smallest limit in which the tool
 * starts, then walks upwards from it.
 */
#include "ToolConventions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

#include "Files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

void ExpectHelpAndVersion(const std::string& program, const std::string& name) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    ChildResult help = RunProgram({program, option});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the text begins this way. The space after the name keeps a longer name from passing.
    EXPECT_EQ(help.output.rfind("usage: " + name + " ", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
      // getline drops the newline, so a line of 80 bytes passes and one of 81 fails.
      EXPECT_LE(line.size(), 80u) << "wider than a terminal: " << line;
    }
    EXPECT_EQ(RunProgramForErrors({program, option}).output, "");
  }
  ChildResult version = RunProgram({program, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, name + " " + TESK_VERSION + "\n");

  struct Mixed {
    std::vector<std::string> argv;
    std::string problem;
  };
  // The problem names the first help or version request, wherever it stands: "-h --version" blames
  // '-h', and "x --help --rle" blames '--help'. Even a bare "--" counts as company.
  const Mixed mixed[] = {
      {{program, "--version", "extra"}, "'--version' takes no other arguments"},
      {{program, "extra", "--version"}, "'--version' takes no other arguments"},
      {{program, "x", "--help", "--rle"}, "'--help' takes no other arguments"},
      {{program, "-h", "--version"}, "'-h' takes no other arguments"},
      {{program, "--help", "--"}, "'--help' takes no other arguments"},
  };
  for (const Mixed& m : mixed) {
    SCOPED_TRACE(testing::PrintToString(m.argv));
    ExpectUsageError(m.argv, name, m.problem);
  }
#if !defined(_WIN32)
  // Printing to a full device can seem to succeed while the text sits in the stdio buffer, so
  // these pass only if the tool also checks its final flush.
  ExpectLostOutputReported({program, "--help"}, name);
  ExpectLostOutputReported({program, "--version"}, name);
#endif
}

void ExpectUsageError(const std::vector<std::string>& argv, const std::string& name,
                      const std::string& problem, const std::string& workingDirectory) {
  // Each run captures one stream, so the program runs twice with the same arguments, and both runs
  // must end with status 2.
  ChildResult output = RunProgram(argv, {}, workingDirectory);
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.output, "");
  ChildResult errors = RunProgramForErrors(argv, {}, workingDirectory);
  EXPECT_EQ(errors.status, 2);
  EXPECT_EQ(errors.output.rfind(name + ": " + problem + "\nusage: " + name + " ", 0), 0u)
      << errors.output;
}

#if !defined(_WIN32)
namespace {

// Runs `argv` in a child whose standard output is captured, after `prepare` has set the child
// up; a program built for another processor runs under the build's emulator.
ChildResult ExecInChild(const std::vector<std::string>& argv, const std::string& workingDirectory,
                        const std::function<void()>& prepare) {
  // The lambda runs in the child. Its own failures end with 125 to 127, apart from the statuses 0,
  // 1 and 2 that the checks expect of a tool. _exit skips the exit handlers and the buffered
  // output that the child has from the test process.
  return RunInChild([&] {
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    std::vector<std::string> words;
    std::string emulator = TESK_EMULATOR;
    if (!emulator.empty()) {
      words.push_back(emulator);
    }
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& word : words) {
      // These pointers lead into `words`, which must be complete by now: adding a word later could
      // move the strings and leave the pointers dangling.
      args.push_back(&word[0]);
    }
    args.push_back(nullptr);
    // This comes last before exec because it may limit the address space, after which building the
    // vectors above could fail.
    prepare();
    execvp(args[0], args.data());
    _exit(127);
  });
}

bool EndsWith(const std::string& text, const std::string& ending) {
  // The size test comes first so that the subtraction cannot wrap around when the text is shorter
  // than the ending.
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The least address space, to within 64 KiB, in which `program --version` runs; 0 if not even
// 1 GiB will do.
size_t LeastAddressSpaceToStart(const std::string& program) {
  // A bisection between a limit taken as too small, 1 MiB, and one that is known to work once the
  // run below succeeds. The gap of 1023 MiB falls under 64 KiB after 14 halvings, so the search
  // costs 14 more runs.
  size_t fails = size_t(1) << 20;
  size_t runs = size_t(1) << 30;
  if (RunProgramWithAddressSpace({program, "--version"}, runs).status != 0) {
    return 0;
  }
  while (runs - fails > (size_t(64) << 10)) {
    size_t middle = fails + (runs - fails) / 2;
    // The conditional below picks the bound itself, so one assignment moves either `runs` down or
    // `fails` up. A run that ends on a signal counts as failing.
    ChildResult result = RunProgramWithAddressSpace({program, "--version"}, middle);
    (result.exited && result.status == 0 ? runs : fails) = middle;
  }
  return runs;
}

}  // namespace

ChildResult RunProgramIntoFullDevice(const std::vector<std::string>& argv,
                                     const std::string& workingDirectory) {
  return ExecInChild(argv, workingDirectory, [] {
    int full = open("/dev/full", O_WRONLY);
    // Standard error must take over the captured stream before standard output leaves it; in the
    // other order both would end up on /dev/full and nothing would be captured.
    if (full < 0 || dup2(STDOUT_FILENO, STDERR_FILENO) < 0 || dup2(full, STDOUT_FILENO) < 0) {
      _exit(125);
    }
    close(full);
  });
}

void ExpectLostOutputReported(const std::vector<std::string>& argv, const std::string& name,
                              const std::string& workingDirectory) {
  SCOPED_TRACE(testing::PrintToString(argv) + " > /dev/full");
  ChildResult result = RunProgramIntoFullDevice(argv, workingDirectory);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            name + ": error writing standard output: " + std::strerror(ENOSPC) + "\n");
}

ChildResult RunProgramWithAddressSpace(const std::vector<std::string>& argv, size_t bytes,
                                       const std::string& workingDirectory) {
  return ExecInChild(argv, workingDirectory, [bytes] {
    int null = open("/dev/null", O_WRONLY);
    // Soft and hard limit are equal, so an ordinary process cannot raise its limit again. Limits
    // outlast exec, so this one binds the program that follows.
    rlimit limit{bytes, bytes};
    if (null < 0 || dup2(null, STDERR_FILENO) < 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(125);
    }
  });
}

const char* WhyAddressSpaceCannotBeLimited() {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer with this macro, Clang through __has_feature. The latter is tested
  // in a nested #if because a preprocessor without it could not parse the expression on one line.
  return "AddressSanitizer's shadow memory cannot be had under a limited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "AddressSanitizer's shadow memory cannot be had under a limited address space";
#endif
#endif
  if (std::strlen(TESK_EMULATOR) != 0) {
    return "the emulator reserves the guest's address space up front";
  }
  return nullptr;
}

void ExpectOutOfMemoryIsOneLine(const std::vector<std::string>& argv, const std::string& name,
                                const std::string& fullOutput, size_t span, size_t step,
                                const std::string& workingDirectory, const std::string& savedInto) {
  size_t least = LeastAddressSpaceToStart(argv[0]);
  ASSERT_NE(least, 0u) << argv[0] << " --version does not run within 1 GiB";
  // The arguments and the work need a little more than --version before main begins.
  size_t start = least + (size_t(256) << 10);
  // Each flag records that the walk met one of the two outcomes it is meant to cover. Without
  // them, a span in which every run succeeds, or every run fails, would pass unnoticed.
  bool toolsOwn = false;
  bool completed = false;
  for (size_t limit = start; limit <= start + span; limit += step) {
    SCOPED_TRACE("address space of " + std::to_string(limit) + " bytes");
    ChildResult result = RunProgramWithAddressSpace(argv, limit, workingDirectory);
    ASSERT_TRUE(result.exited) << "signal " << result.status << ", after: " << result.output;
    if (result.status == 0) {
      EXPECT_EQ(result.output, fullOutput);
      completed = true;
      // A success does not end the walk: the larger limits are still tried, and each must give one
      // of the permitted endings.
      continue;
    }
    EXPECT_EQ(result.status, 1);
    if (!savedInto.empty()) {
      for (const std::string& entry : DirectoryEntries(savedInto)) {
        // A name with a leading dot is what counts as a temporary file here; other entries are
        // left alone.
        EXPECT_NE(entry[0], '.') << "a temporary file was left: " << entry;
      }
    }
    // Just the ending is compared, since the text before the colon need not be the tool's name
    // when the failure arises outside its own allocations.
    EXPECT_TRUE(EndsWith(result.output, " : Out of memory\n")) << result.output;
    // The first newline must be the last character, which makes the output a single line; empty
    // output already fails the check above.
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
    toolsOwn = toolsOwn || result.output == name + " : Out of memory\n";
  }
  EXPECT_TRUE(toolsOwn) << "no limit ran the tool out of memory in its own allocations";
  EXPECT_TRUE(completed) << "no limit let the tool finish; give it a wider span";
}

void ExpectNoMemoryAtAllIsOneLine(const std::vector<std::string>& argv, const std::string& name,
                                  const std::string& allocator, const std::string& workingDirectory,
                                  const std::string& savedInto) {
  // The dynamic loader puts a library named in LD_PRELOAD ahead of the C library, so its
  // allocation functions are found first.
  ChildResult result = RunProgram(argv, {"LD_PRELOAD=" + allocator}, workingDirectory);
  EXPECT_TRUE(result.exited) << "signal " << result.status;
  EXPECT_EQ(result.status, 1);
  // The whole output must match, with the tool's own name in front, unlike in the walk over
  // limits, where another prefix may stand there.
  EXPECT_EQ(result.output, name + " : Out of memory\n");
  if (!savedInto.empty()) {
    for (const std::string& entry : DirectoryEntries(savedInto)) {
      EXPECT_NE(entry[0], '.') << "a temporary file was left: " << entry;
    }
  }
}
#endif
