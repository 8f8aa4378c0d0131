// hovra: the command-line host of the hovra32 library. The first word names
// the subcommand, which RunCommand (cli/common/command.h) runs on the rest;
// SIGPIPE is ignored, so that a pipe its reader closed early ends a command
// by the command's own hand (exit status 141, messages.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/common/messages.h"
#include "cli/common/standard_output.h"

namespace {

using hovra::cli::Command;

// The subcommands, in the order the help lists them.
const Command* const kCommands[] = {
    &hovra::cli::kHeightCommand,   &hovra::cli::kGridsCommand,  &hovra::cli::kInstallCommand,
    &hovra::cli::kImportCommand,   &hovra::cli::kExportCommand, &hovra::cli::kDemCommand,
    &hovra::cli::kCompressCommand,
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: hovra COMMAND [options]\n"
               "       hovra --version | --help | help [COMMAND]\n"
               "\n"
               "Commands:\n");
  for (const Command* command : kCommands) {
    std::fprintf(to, "  %-8s  %s\n", command->name, command->summary);
  }
  std::fprintf(to, "\n'hovra COMMAND --help' or 'hovra help COMMAND' describes a command.\n");
}

// The subcommand named `word`, or null.
const Command* FindCommand(const char* word) {
  for (const Command* command : kCommands) {
    if (std::strcmp(word, command->name) == 0) return command;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  hovra::cli::IgnoreBrokenPipeSignal();
  if (argc < 2) {
    PrintUsage(stderr);
    return hovra::cli::kExitUsage;
  }
  const char* word = argv[1];
  if (std::strcmp(word, "help") == 0 && argc > 2) {
    if (argc > 3) return hovra::cli::ReportUsageError("hovra", "help takes one command name");
    const Command* command = FindCommand(argv[2]);
    if (command == nullptr) {
      return hovra::cli::ReportUsageError("hovra",
                                          "unknown command '" + std::string(argv[2]) + "'");
    }
    return hovra::cli::PrintCommandHelp(*command);
  }
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
      std::strcmp(word, "help") == 0) {
    PrintUsage(stdout);
    return hovra::cli::FinishOutput("hovra", "the help");
  }
  if (std::strcmp(word, "--version") == 0) {
    std::printf("hovra %s\n", HOVRA_VERSION);
    return hovra::cli::FinishOutput("hovra", "the version");
  }
  if (const Command* command = FindCommand(word)) {
    return hovra::cli::RunCommand(*command, argc - 1, argv + 1);
  }
  return hovra::cli::ReportUsageError("hovra", "unknown command '" + std::string(word) + "'");
}
