#include "cli/batch/batch_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/batch/position_lines.h"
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

namespace {

// A UTF-8 byte-order mark, which some editors write at the start of a text
// file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// At the start of the input: drops a byte-order mark from the front of
// `text`. False while `text` may be the first bytes of one and more input is
// to come.
bool SkipByteOrderMark(std::string_view& text, bool atEnd) {
  if (!atEnd && text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) {
    return false;
  }
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return true;
}

}  // namespace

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

bool LineReader::Next(LineBlock& out) {
  out = LineBlock{};
  while (!atEnd_) {
    // The unfinished line moves to the front, and more input is read behind it.
    if (carried_ > 0) std::memmove(buffer_.data(), buffer_.data() + keptAt_, carried_);
    keptAt_ = 0;
    if (buffer_.size() < carried_ + block_) buffer_.resize(carried_ + block_);
    const std::size_t got = in_.Read(buffer_.data() + carried_, block_);
    if (got == 0 || (got < block_ && !in_.interactive())) atEnd_ = true;
    std::string_view text(buffer_.data(), carried_ + got);
    if (atStart_) {
      byteOrderMark_ = text.starts_with(kByteOrderMark);
      if (!SkipByteOrderMark(text, atEnd_)) {
        carried_ = text.size();
        continue;
      }
      atStart_ = false;
    }
    if (skipping_) {
      const std::size_t feed = text.find('\n');
      carried_ = 0;
      if (feed == std::string_view::npos) continue;
      skipping_ = false;
      text.remove_prefix(feed + 1);
    }
    // Whole lines only, except at the end, where a last line needs no feed.
    std::size_t complete = text.size();
    if (!atEnd_) {
      const std::size_t lastFeed = text.rfind('\n');
      complete = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    }
    if (complete == 0 && text.size() > kLongestLine) {
      out.overlong = text;
      skipping_ = true;
      carried_ = 0;
      return true;
    }
    keptAt_ = static_cast<std::size_t>(text.data() - buffer_.data()) + complete;
    carried_ = text.size() - complete;
    if (complete == 0 && !atEnd_) continue;
    out.lines = text.substr(0, complete);
    return true;
  }
  return false;
}

}  // namespace hovra::cli
