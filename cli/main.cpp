// hovra: the command-line host of the hovra32 library. The first word names
// the subcommand; each subcommand parses the rest. Nothing a subcommand
// throws ends the program uncaught: running out of memory, or any other
// exception, is a message and exit status 1. A command that succeeded but
// whose output did not reach standard output in full exits with 1 too, with
// the reason; a pipe that its reader closed early ends the command quietly
// with 141 (messages.h), as SIGPIPE would end cat, but by the command's own
// hand: SIGPIPE is ignored.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/standard_output.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// The subcommands, in the order the help lists them.
constexpr Command kCommands[] = {
    {"height", hovra::cli::RunHeightCommand,
     "geoid heights for a position or a batch, and h/H conversions"},
    {"grids", hovra::cli::RunGridsCommand, "the grid table, or the grids that answered a batch"},
    {"install", hovra::cli::RunInstallCommand,
     "a geoid grid put into a grid directory in one step, catalogued and checked"},
    {"import", hovra::cli::RunImportCommand,
     "a geoid grid (GTX, or any raster GDAL reads) as a float grid to compress"},
    {"export", hovra::cli::RunExportCommand,
     "a zoned grid file as a float raster (GTX or GeoTIFF) through GDAL"},
    {"dem", hovra::cli::RunDemCommand,
     "an elevation model moved between ellipsoidal and orthometric heights"},
    {"compress", hovra::cli::RunCompressCommand,
     "a float grid as a zoned grid file, in the fewest zones that hold it"},
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: hovra COMMAND [options]\n"
               "       hovra --version | --help\n"
               "\n"
               "Commands:\n");
  for (const Command& command : kCommands) {
    std::fprintf(to, "  %-8s  %s\n", command.name, command.summary);
  }
  std::fprintf(to, "\n'hovra COMMAND --help' describes a command.\n");
}

// "hovra <command>: <what><detail>" on standard error, without allocating:
// memory may have run out.
int ReportUncaught(const Command& command, const char* what, const char* detail = "") {
  std::fputs("hovra ", stderr);
  std::fputs(command.name, stderr);
  std::fputs(": ", stderr);
  std::fputs(what, stderr);
  std::fputs(detail, stderr);
  std::fputc('\n', stderr);
  return hovra::cli::kExitFailure;
}

int Run(const Command& command, int argc, char** argv) {
  int status = hovra::cli::kExitFailure;
  try {
    status = command.run(argc, argv);
  } catch (const std::bad_alloc&) {
    return ReportUncaught(command, "out of memory");
  } catch (const std::exception& e) {
    return ReportUncaught(command, "unexpected error: ", e.what());
  } catch (...) {
    return ReportUncaught(command, "unexpected error");
  }
  // A command that reported a failure has said all there is to say.
  if (status != hovra::cli::kExitSuccess) return status;
  return hovra::cli::FinishOutput((std::string("hovra ") + command.name).c_str(), "the output");
}

}  // namespace

int main(int argc, char** argv) {
  hovra::cli::IgnoreBrokenPipeSignal();
  if (argc < 2) {
    PrintUsage(stderr);
    return hovra::cli::kExitUsage;
  }
  const char* word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
      std::strcmp(word, "help") == 0) {
    PrintUsage(stdout);
    return hovra::cli::FinishOutput("hovra", "the help");
  }
  if (std::strcmp(word, "--version") == 0) {
    std::printf("hovra %s\n", HOVRA_VERSION);
    return hovra::cli::FinishOutput("hovra", "the version");
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(word, command.name) == 0) return Run(command, argc - 1, argv + 1);
  }
  return hovra::cli::ReportUsageError("hovra", "unknown command '" + std::string(word) + "'");
}
