#include "cli/messages.h"

#include <cstdio>

namespace hovra::cli {

int ReportFailure(const char* command, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", command, message.c_str());
  return kExitFailure;
}

int ReportUsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n(see %s --help)\n", command, message.c_str(), command);
  return kExitUsage;
}

}  // namespace hovra::cli
