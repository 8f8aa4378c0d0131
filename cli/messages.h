// Messages and exit statuses that every subcommand shares: results go to
// standard output, messages to standard error, prefixed with the command.
// Every message is written whole, zero bytes included, with control
// characters escaped (cli/terminal_text.h): its text may come from files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hovra::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input data, a file or a write that failed
inline constexpr int kExitUsage = 2;    // bad options or arguments

// "<command>: <message>" and a line feed on `to`, standard error unless
// given.
void PrintMessage(const char* command, std::string_view message, std::FILE* to = stderr);

// PrintMessage; returns kExitFailure.
int ReportFailure(const char* command, const std::string& message);

// The same with a pointer to the command's help; returns kExitUsage.
int ReportUsageError(const char* command, const std::string& message);

// Flushes `stream` and tells whether everything written to it so far
// arrived; false, with the system's reason in `reason` (or "a write failed"
// when an earlier write failed), when any write did not.
bool FlushOutput(std::FILE* stream, std::string& reason);

// The end of a command that reports on standard output: kExitSuccess when the
// report was written in full, else kExitFailure with "<command>: error
// writing <what>: <reason>" on standard error.
int FinishOutput(const char* command, const std::string& what);

}  // namespace hovra::cli
