#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace hovra::fuzz {

namespace fs = std::filesystem;

namespace {

// The scratch directory's path for the exit handler, which runs after the
// string's own destructor.
char g_scratchPath[4096];

void RemoveScratchDir() {
  std::error_code ignored;
  fs::remove_all(g_scratchPath, ignored);
}

}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::error_code error;
    std::string base = fs::is_directory("/dev/shm", error) ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = base + "/hovra-fuzz-XXXXXX";
    if (pattern.size() >= sizeof g_scratchPath || mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    // Gone when the fuzzer exits normally; a crash leaves it for inspection.
    std::memcpy(g_scratchPath, pattern.c_str(), pattern.size() + 1);
    std::atexit(RemoveScratchDir);
    return pattern + "/";
  }();
  return dir;
}

void ClearScratchDir() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(ScratchDir(), error)) {
    fs::remove_all(entry.path(), error);
  }
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

int LowestFreeDescriptor() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) close(probe);
  return probe;
}

}  // namespace hovra::fuzz
