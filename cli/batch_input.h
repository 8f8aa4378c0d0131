// Where a batch reads its positions: a named file, or standard input for
// none or "-".
#pragma once

#include <cstddef>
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

  // Whether the input was opened; error() says why not.
  bool ok() const { return stream_ != nullptr; }
  const std::string& error() const { return error_; }

  // Whether a person types the input: each line is then answered as soon as
  // it is read, not when a block is full.
  bool interactive() const { return interactive_; }

  // Reads up to `size` bytes: a full block from a file or a pipe (less only
  // at the end), whatever has been typed from a terminal. 0 at the end or
  // on an error; failed() tells them apart.
  std::size_t Read(char* buffer, std::size_t size);
  bool failed() const { return failed_; }

 private:
  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  bool interactive_ = false;
  bool failed_ = false;
  std::string error_;
};

}  // namespace hovra::cli
