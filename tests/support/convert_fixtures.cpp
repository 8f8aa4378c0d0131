/*
 * Runs a command inside the test process with its streams captured, and reads back what it left
 * behind: the names in a directory and floats at given offsets of a file's bytes.
 */
#include "support/convert_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace hovra::test {

CommandRun RunCommand(const cli::Command& command, const std::vector<std::string>& args) {
  std::vector<std::string> words = {command.name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must stay unchanged until the command
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  CommandRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = cli::RunCommand(command, static_cast<int>(words.size()), argv.data());
  // Text still held in stdio's buffers has to reach the capture before it is read back.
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
  // Building the bits by shifts works on any host byte order: 00 00 80 3F gives 0x3F800000, which
  // is 1.0. The caller ensures four bytes from offset on.
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[offset]) |
                             (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace hovra::test
