#include "support/convert_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace hovra::test {

namespace {

void PutBe(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t bits, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<unsigned char>(bits >> (8 * (size - 1 - i)));
  }
}

void PutBeF64(std::vector<unsigned char>& bytes, std::size_t at, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  PutBe(bytes, at, bits, 8);
}

}  // namespace

std::vector<unsigned char> GtxBytes(const GtxGeometry& g,
                                    const std::function<float(int col, int row)>& heightOf) {
  const std::size_t nodes = static_cast<std::size_t>(g.rows > 0 ? g.rows : 0) *
                            static_cast<std::size_t>(g.columns > 0 ? g.columns : 0);
  std::vector<unsigned char> bytes(40 + 4 * nodes);
  PutBeF64(bytes, 0, g.latOrigin);
  PutBeF64(bytes, 8, g.lonOrigin);
  PutBeF64(bytes, 16, g.latSpacing);
  PutBeF64(bytes, 24, g.lonSpacing);
  PutBe(bytes, 32, static_cast<std::uint32_t>(g.rows), 4);
  PutBe(bytes, 36, static_cast<std::uint32_t>(g.columns), 4);
  std::size_t at = 40;
  for (int row = 0; row < g.rows; ++row) {
    for (int col = 0; col < g.columns; ++col, at += 4) {
      const float height = heightOf(col, row);
      std::uint32_t bits;
      std::memcpy(&bits, &height, 4);
      PutBe(bytes, at, bits, 4);
    }
  }
  return bytes;
}

CommandRun RunCommand(int (*command)(int, char**), const std::string& name,
                      const std::vector<std::string>& args) {
  std::vector<std::string> words = {name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  CommandRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = command(static_cast<int>(words.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

float F32At(const std::vector<unsigned char>& bytes, std::size_t offset) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[offset]) |
                             (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace hovra::test
