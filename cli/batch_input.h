// Where a batch reads its positions: a named file, or standard input for
// none or "-".
#pragma once

#include <cstdio>
#include <string>

namespace hovra::cli {

class BatchInput {
 public:
  // Opens `path`; standard input when it is empty or "-".
  explicit BatchInput(const std::string& path);
  ~BatchInput();
  BatchInput(const BatchInput&) = delete;
  BatchInput& operator=(const BatchInput&) = delete;

  // The stream, or null when the file could not be opened (see error()).
  std::FILE* stream() const { return stream_; }
  const std::string& error() const { return error_; }

 private:
  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  std::string error_;
};

}  // namespace hovra::cli
