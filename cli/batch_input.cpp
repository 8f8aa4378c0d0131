/*
 * Opens a batch's input and reads it in one of two ways, settled when it is opened: through
 * stdio's buffer for files and pipes, straight from the descriptor for a terminal.
 */
#include "cli/batch_input.h"

#include <cerrno>
#include <cstring>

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
    stream_ = stdin;
  } else {
    stream_ = std::fopen(path.c_str(), "rb");
    if (stream_ == nullptr) {
      error_ = "cannot open '" + path + "': " + std::strerror(errno);
      return;
    }
    owned_ = true;
  }
  interactive_ = HOVRA_ISATTY(HOVRA_FILENO(stream_)) != 0;
}

BatchInput::~BatchInput() {
  // Standard input is never owned, and a failed open leaves owned_ false, so a null stream is not
  // closed here.
  if (owned_) std::fclose(stream_);
}

std::size_t BatchInput::Read(char* buffer, std::size_t size) {
  if (!interactive_) {
    const std::size_t got = std::fread(buffer, 1, size, stream_);
    if (got < size && std::ferror(stream_) != 0) failed_ = true;
    return got;
  }
  while (true) {
    // One read returns once a line is typed, where fread would wait to fill the buffer; a read
    // interrupted by a signal is tried again.
    const auto got = HOVRA_READ(HOVRA_FILENO(stream_), buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
  }
}

}  // namespace hovra::cli
