// The floor that the benchmarks compare with: reading a file and writing
// bytes to another through the platform layer, 1 MiB at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hovra/platform/platform.h"

namespace hovra::bench {

// Reads `from` to its end and writes `writeBytes` bytes to `to`, created or
// truncated.
inline void ReadAndWrite(const std::string& from, const std::string& to, std::uint64_t writeBytes) {
  std::vector<unsigned char> buffer(1 << 20);
  const os::Handle in = os::OpenForReading(from.c_str());
  for (std::uint64_t at = 0;;) {
    const std::int64_t got = os::ReadAt(in, buffer.data(), buffer.size(), at);
    if (got <= 0) break;
    at += static_cast<std::uint64_t>(got);
  }
  os::Close(in);
  const os::Handle out = os::CreateOrTruncate(to.c_str());
  for (std::uint64_t left = writeBytes; left > 0;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    os::Append(out, buffer.data(), piece);
    left -= piece;
  }
  os::Close(out);
}

}  // namespace hovra::bench
