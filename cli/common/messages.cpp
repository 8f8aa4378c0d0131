/*
 * Builds each message line and turns the end of output into an exit status. ReportFailure and
 * ReportUsageError return their status, so a caller can report and return in one statement.
 * FinishOutput and WriteOutput share EndOfOutput, which maps a Delivery to a status.
 */
#include "cli/common/messages.h"

#include "cli/common/standard_output.h"
#include "cli/common/terminal_text.h"

namespace hovra::cli {

void PrintMessage(const char* command, std::string_view message, std::FILE* to) {
  std::string line = command;
  line += ": ";
  // Only the message is escaped; the command prefix goes in as it stands.
  AppendShown(line, message, true);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), to);
}

int ReportFailure(const char* command, const std::string& message) {
  PrintMessage(command, message);
  return kExitFailure;
}

int ReportUsageError(const char* command, const std::string& message) {
  PrintMessage(command, message);
  std::fprintf(stderr, "(see %s --help)\n", command);
  return kExitUsage;
}

namespace {

int EndOfOutput(const char* command, const std::string& what, Delivery delivery,
                const std::string& reason) {
  switch (delivery) {
    case Delivery::kComplete:
      return kExitSuccess;
    case Delivery::kReaderGone:
      return kExitOutputClosed;
    case Delivery::kFailed:
      break;
  }
  return ReportFailure(command, "error writing " + what + ": " + reason);
}

}  // namespace

int FinishOutput(const char* command, const std::string& what) {
  std::string reason;
  // Buffered output can fail as late as this flush, so success is known only after it.
  const Delivery delivery = Flush(stdout, reason);
  return EndOfOutput(command, what, delivery, reason);
}

int WriteOutput(const char* command, std::string_view text) {
  std::string reason;
  Delivery delivery = Write(stdout, text, reason);
  // After a failed write the flush is skipped, which keeps the write's own reason.
  if (delivery == Delivery::kComplete) delivery = Flush(stdout, reason);
  return EndOfOutput(command, "the output", delivery, reason);
}

}  // namespace hovra::cli
