/*
 * Delivers a file byte by byte from one buffer that Fill refills through ReadAt. Next folds CR LF
 * into a single newline; PeekRaw and NextRaw do not. The end of the file, a failed read and the
 * end marker all give -1 from then on.
 */
#include "hovra/platform/text_reader.h"

namespace hovra::os {

namespace {
constexpr int kEndOfFileByte = 0x1A;
}

bool TextReader::Fill() {
  if (ended_) return false;
  const std::int64_t got = ReadAt(handle_, buffer_, sizeof buffer_, fileOffset_);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  fileOffset_ += static_cast<std::uint64_t>(got);
  position_ = 0;
  length_ = static_cast<std::size_t>(got);
  return true;
}

int TextReader::PeekRaw() {
  if (position_ == length_ && !Fill()) return -1;
  const int byte = buffer_[position_];
  if (byte == kEndOfFileByte) {
    // Nothing after the end marker is ever read.
    ended_ = true;
    position_ = length_;
    return -1;
  }
  return byte;
}

int TextReader::NextRaw() {
  const int byte = PeekRaw();
  if (byte >= 0) ++position_;
  return byte;
}

int TextReader::Next() {
  const int byte = NextRaw();
  // If the CR was the buffer's last byte, PeekRaw refills, so a split pair still folds.
  if (byte == '\r' && PeekRaw() == '\n') {
    ++position_;
    return '\n';
  }
  return byte;
}

}  // namespace hovra::os
