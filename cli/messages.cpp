/*
 * Builds each message as one escaped line and turns outcomes into exit statuses, so that a command
 * can return the result of a report directly.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstring>

#include "cli/terminal_text.h"

namespace hovra::cli {

void PrintMessage(const char* command, std::string_view message, std::FILE* to) {
  std::string line = command;
  line += ": ";
  AppendShown(line, message, true);
  line.push_back('\n');
  // Written by length, since a C string function would stop at a zero byte.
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

bool FlushOutput(std::FILE* stream, std::string& reason) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  if (flushed && std::ferror(stream) == 0) return true;
  // errno explains only a flush that failed just now; the stream's error flag may stem from an
  // earlier write whose reason is gone.
  reason = !flushed && errno != 0 ? std::strerror(errno) : "a write failed";
  return false;
}

int FinishOutput(const char* command, const std::string& what) {
  std::string reason;
  if (FlushOutput(stdout, reason)) return kExitSuccess;
  return ReportFailure(command, "error writing " + what + ": " + reason);
}

}  // namespace hovra::cli
