// Where a batch reads its positions: a named file, or standard input for
// none or "-". A named file must be a regular file: it is checked when it is
// opened, without blocking, so a FIFO or a device is refused at once (a pipe
// comes in as standard input).
#pragma once

#include <cstddef>
#include <cstdint>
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
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Whether a person types the input: each line is then answered as soon as
  // it is read, not when a block is full.
  bool interactive() const { return interactive_; }

  // Reads up to `size` bytes: a full block from a file or a pipe (less only
  // at the end), whatever has been typed from a terminal. 0 at the end or
  // on an error; failed() tells them apart, and failure() gives the system's
  // reason for the error ("Is a directory").
  std::size_t Read(char* buffer, std::size_t size);
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  int file_ = -1;             // the named file's handle; -1 for standard input
  std::uint64_t offset_ = 0;  // where the next read of the named file starts
  bool ok_ = false;
  bool interactive_ = false;
  bool failed_ = false;
  std::string error_;
  std::string failure_;

  // Records a failed read, with the reason that `error` (an errno value, 0
  // when unknown) gives.
  void Fail(int error);
};

}  // namespace hovra::cli
