// Messages and exit statuses that every subcommand shares: results go to
// standard output, messages to standard error, prefixed with the command.
#pragma once

#include <string>

namespace hovra::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // bad input data, a file that failed
inline constexpr int kExitUsage = 2;    // bad options or arguments

// "<command>: <message>" on standard error; returns kExitFailure.
int ReportFailure(const char* command, const std::string& message);

// The same with a pointer to the command's help; returns kExitUsage.
int ReportUsageError(const char* command, const std::string& message);

}  // namespace hovra::cli
