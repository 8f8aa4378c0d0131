// Reading a file in text mode, the same on every platform: a carriage return
// followed by a line feed reads as one line feed, a carriage return followed
// by anything else reads unchanged, and the byte 0x1A ends the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hovra/platform/platform.h"

namespace hovra::os {

class TextReader {
 public:
  // Reads the open file from its start through a small buffer.
  explicit TextReader(Handle handle) : handle_(handle) {}

  // The next byte after translation, or -1 at the end of the file (or of the
  // readable part of it, when a read fails).
  int Next();

 private:
  int NextRaw();
  int PeekRaw();
  bool Fill();

  Handle handle_;
  std::uint64_t fileOffset_ = 0;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
  unsigned char buffer_[4096];
};

}  // namespace hovra::os
