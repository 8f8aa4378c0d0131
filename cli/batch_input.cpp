#include "cli/batch_input.h"

#include <cerrno>
#include <cstring>

namespace hovra::cli {

BatchInput::BatchInput(const std::string& path) {
  if (path.empty() || path == "-") {
    stream_ = stdin;
    return;
  }
  stream_ = std::fopen(path.c_str(), "rb");
  if (stream_ == nullptr) {
    error_ = "cannot open '" + path + "': " + std::strerror(errno);
    return;
  }
  owned_ = true;
}

BatchInput::~BatchInput() {
  if (owned_) std::fclose(stream_);
}

}  // namespace hovra::cli
