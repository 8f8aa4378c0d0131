// Messages and exit statuses that every subcommand shares: results go to
// standard output, messages to standard error, prefixed with the command.
// Every message is written whole, zero bytes included, with control
// characters escaped (cli/common/terminal_text.h): its text may come from files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hovra::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input data, a file or a write that failed
inline constexpr int kExitUsage = 2;    // bad options or arguments
// Standard output is a pipe whose reader closed it before the output ended
// (`hovra height ... | head -1`): the command stops without a message, with
// the status a shell reports for a program ended by SIGPIPE (128 + 13), as
// for cat or grep in its place.
inline constexpr int kExitOutputClosed = 141;

// "<command>: <message>" and a line feed on `to`, standard error unless
// given.
void PrintMessage(const char* command, std::string_view message, std::FILE* to = stderr);

// PrintMessage; returns kExitFailure.
int ReportFailure(const char* command, const std::string& message);

// The same with a pointer to the command's help; returns kExitUsage.
int ReportUsageError(const char* command, const std::string& message);

// The end of a command that reports on standard output: kExitSuccess when the
// report was written in full, kExitOutputClosed (quietly) when its reader
// closed it, else kExitFailure with "<command>: error writing <what>:
// <reason>" on standard error.
int FinishOutput(const char* command, const std::string& what);

// Writes `text` to standard output and ends as FinishOutput does, for "the
// output".
int WriteOutput(const char* command, std::string_view text);

}  // namespace hovra::cli
