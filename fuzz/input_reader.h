// Takes a fuzzer's input apart as a little-endian byte stream. Reads past the
// end give zeros and empty byte runs, so every input, however short, is a
// complete description of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hovra::fuzz {

class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }

  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }

  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

  double F64() {
    const std::uint64_t low = U32();
    const std::uint64_t bits = low | (static_cast<std::uint64_t>(U32()) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // Up to `count` bytes, fewer at the end of the input.
  std::vector<unsigned char> Bytes(std::size_t count) {
    const std::size_t n = count < size_ - Position() ? count : size_ - Position();
    std::vector<unsigned char> bytes(data_ + Position(), data_ + Position() + n);
    at_ += n;
    return bytes;
  }

  std::vector<unsigned char> Rest() { return Bytes(size_); }

 private:
  std::size_t Position() const { return at_ < size_ ? at_ : size_; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace hovra::fuzz
