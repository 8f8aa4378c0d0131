// The first stage of a batch: where it reads its positions, a named file,
// or standard input for none or "-", cut into blocks of whole lines. A named file must be a regular
// file: it is checked when it is opened, without blocking, so a FIFO or a device is refused at once
// (a pipe comes in as standard input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// What LineReader gives: a run of whole lines, or the first bytes of a line
// too long to hold.
struct LineBlock {
  std::string_view lines;     // whole lines, each ending in a line feed except perhaps
                              // the last one of the input
  std::string_view overlong;  // when not empty: the first bytes of a line of more than
                              // kLongestLine bytes before its line feed, which the
                              // reader skips; `lines` is then empty
};

// The input cut into blocks of whole lines, read `block` bytes at a time: a
// UTF-8 byte-order mark at its start is dropped, and a line that has outgrown
// kLongestLine without its line feed is given by its start and skipped, so
// that no input takes more memory than a block and a line.
class LineReader {
 public:
  LineReader(BatchInput& in, std::size_t block) : in_(in), block_(block) {}

  // The next block into `out`, valid until the next call: at least one
  // whole line, or at the end of the input whatever is left (perhaps
  // nothing). Input typed at a terminal is given as it comes. False once
  // the end of the input has been given (BatchInput::failed() tells whether
  // a read failed).
  bool Next(LineBlock& out);

  // Whether the input began with a byte-order mark (known once a block is given).
  bool byteOrderMark() const { return byteOrderMark_; }

 private:
  BatchInput& in_;
  std::size_t block_;
  std::vector<char> buffer_;
  std::size_t keptAt_ = 0;   // where the bytes of an unfinished line begin
  std::size_t carried_ = 0;  // and how many they are
  bool atStart_ = true;      // no line read yet
  bool atEnd_ = false;       // the input has ended
  bool skipping_ = false;    // inside a line too long to hold, given already
  bool byteOrderMark_ = false;
};

}  // namespace hovra::cli
