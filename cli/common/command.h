// The skeleton every subcommand of `hovra` fills in: its name, its options
// and help, and the function that does its work once the arguments are
// parsed. One driver runs them all the same way.
#pragma once

#include <cstdio>
#include <span>

#include "cli/common/arguments.h"

namespace hovra::cli {

struct Command {
  const char* name;                      // the word after `hovra`: "import"
  const char* title;                     // the prefix of its messages: "hovra import"
  const char* summary;                   // its entry in `hovra --help`
  std::span<const KnownOption> options;  // what it takes; must list "help" and "h"
  // Its `--help` text: `usage` as it stands, or, when that is null, what
  // `printHelp` writes (a text that depends on the build or the system).
  const char* usage = nullptr;
  void (*printHelp)(std::FILE* to) = nullptr;
  // The command proper, on the parsed arguments: writes its results to
  // stdout and its messages to stderr and returns the exit status.
  int (*run)(const Arguments& args);
};

// Runs `command` on argv[1] ... argv[argc - 1] (argv[0] is its name): parses
// the arguments (a usage error is exit status 2), answers --help and -h,
// runs it. Nothing it throws escapes: running out of memory, or any other
// exception, is a message and exit status 1. A command that succeeded but
// whose output did not reach standard output in full exits with 1 too, with
// the reason; a pipe its reader closed early ends it quietly with 141.
int RunCommand(const Command& command, int argc, char** argv);

// Writes the `--help` text of `command` to standard output and returns the
// exit status: 0, or 1 (with the reason) when it did not reach standard
// output in full. `hovra help COMMAND` prints it so.
int PrintCommandHelp(const Command& command);

}  // namespace hovra::cli
