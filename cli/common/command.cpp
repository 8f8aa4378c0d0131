/*
 * Takes a command from raw arguments to an exit status: parsing, then help or the command's own
 * run function, then a final check of standard output. Parsing and execution share one try block,
 * so an exception from either becomes a message and kExitFailure. Only a successful status goes on
 * to FinishOutput, whose result replaces it.
 */
#include "cli/common/command.h"

#include <exception>
#include <new>
#include <string>

#include "cli/common/messages.h"
#include "cli/common/standard_output.h"

namespace hovra::cli {

namespace {

// "<title>: <what><detail>" on standard error, without allocating: memory
// may have run out.
int ReportUncaught(const Command& command, const char* what, const char* detail = "") {
  std::fputs(command.title, stderr);
  std::fputs(": ", stderr);
  std::fputs(what, stderr);
  std::fputs(detail, stderr);
  std::fputc('\n', stderr);
  return kExitFailure;
}

// A command without usage must set printHelp, which is called unchecked.
void WriteHelp(const Command& command) {
  if (command.usage != nullptr) {
    std::fputs(command.usage, stdout);
  } else {
    command.printHelp(stdout);
  }
}

}  // namespace

int RunCommand(const Command& command, int argc, char** argv) {
  int status = kExitFailure;
  try {
    Arguments args;
    std::string error;
    if (!ParseArguments(argc, argv, command.options, args, error)) {
      return ReportUsageError(command.title, error);
    }
    // Looked at after parsing, so `--help` beside an unknown option is still a usage error.
    if (args.Has("help") || args.Has("h")) {
      WriteHelp(command);
      status = kExitSuccess;
    } else {
      status = command.run(args);
    }
  } catch (const std::bad_alloc&) {
    return ReportUncaught(command, "out of memory");
  } catch (const std::exception& e) {
    return ReportUncaught(command, "unexpected error: ", e.what());
  } catch (...) {
    return ReportUncaught(command, "unexpected error");
  }
  // A command that reported a failure has said all there is to say.
  if (status != kExitSuccess) return status;
  return FinishOutput(command.title, "the output");
}

int PrintCommandHelp(const Command& command) {
  WriteHelp(command);
  return FinishOutput(command.title, "the help");
}

}  // namespace hovra::cli
