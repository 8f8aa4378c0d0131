#include "cli/batch/batch_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hovra/platform/platform.h"

#if defined(_WIN32)
#include <io.h>
#define HOVRA_ISATTY _isatty
#define HOVRA_FILENO _fileno
#define HOVRA_READ(fd, buffer, size) _read(fd, buffer, static_cast<unsigned>(size))
#else
#include <unistd.h>
#define HOVRA_ISATTY isatty
#define HOVRA_FILENO fileno
#define HOVRA_READ(fd, buffer, size) read(fd, buffer, size)
#endif

namespace hovra::cli {

BatchInput::BatchInput(const std::string& path) {
  if (path.empty() || path == "-") {
    ok_ = true;
    interactive_ = HOVRA_ISATTY(HOVRA_FILENO(stdin)) != 0;
    return;
  }
  file_ = os::OpenForReading(path.c_str());
  if (file_ < 0) {
    const std::string why = os::DescribeOpenFailure(path.c_str());
    error_ = "cannot open '" + path + "': " + why;
    if (why == "not a regular file") {
      error_ += " (a pipe or a device is read as standard input: --input - or no --input)";
    }
    return;
  }
  ok_ = true;
}

BatchInput::~BatchInput() {
  if (file_ >= 0) os::Close(file_);
}

void BatchInput::Fail(int error) {
  failed_ = true;
  failure_ = error != 0 ? std::strerror(error) : "a read failed";
}

std::size_t BatchInput::Read(char* buffer, std::size_t size) {
  errno = 0;
  if (file_ >= 0) {
    const std::int64_t got = os::ReadAt(file_, buffer, size, offset_);
    if (got < 0) {
      Fail(errno);
      return 0;
    }
    offset_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  if (!interactive_) {
    const std::size_t got = std::fread(buffer, 1, size, stdin);
    if (got < size && std::ferror(stdin) != 0) Fail(errno);
    return got;
  }
  while (true) {
    const auto got = HOVRA_READ(HOVRA_FILENO(stdin), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      Fail(errno);
      return 0;
    }
  }
}

}  // namespace hovra::cli
