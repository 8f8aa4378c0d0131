#include "cli_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "support/grid_writer.h"
#include "support/gtx_writer.h"

namespace hovra::clitest {

using test::ProgramRun;
using test::TempDir;

// A final separator opens no further part: "a\n" gives one part and "a\n\n" two, the second empty.
// An empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ProgramRun RunShell(const std::string& script, const std::vector<std::string>& args,
                    const std::string& input) {
  // The arguments reach the script as parameters and not as shell text, so a path with a blank or
  // a quote needs no escaping.
  std::vector<std::string> words = {"-c", script, kCli};
  words.insert(words.end(), args.begin(), args.end());
  return test::RunProgram("/bin/sh", words, input);
}

ProgramRun RunLimited(std::uint64_t addressSpace, int seconds, const std::vector<std::string>& args,
                      const std::string& input) {
  std::vector<std::string> words;
#if !defined(__SANITIZE_ADDRESS__)
  // prlimit sets the limit and then executes the command after "--", so timeout and the program it
  // starts both inherit it.
  words = {"--as=" + std::to_string(addressSpace), "--"};
#else
  static_cast<void>(addressSpace);
#endif
  words.insert(words.end(), {"/usr/bin/timeout", std::to_string(seconds), kCli});
  words.insert(words.end(), args.begin(), args.end());
#if defined(__SANITIZE_ADDRESS__)
  return test::RunProgram(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                          input);
#else
  return test::RunProgram("/usr/bin/prlimit", words, input);
#endif
}

bool MakeCharDevice(const std::string& path, unsigned major, unsigned minor) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array and must also hold the closing zero byte, so a path that fills it is
  // refused rather than cut.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket file stays
  return bound;
}

mode_t TypeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

void WriteSparse(const std::string& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>>& pieces) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  // Growing the emptied file leaves a hole that reads as zeros. A failed assertion returns from
  // this function alone; the calling test goes on.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
}

std::vector<unsigned char> BigEndian(std::uint32_t value) {
  return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

void WriteConversionSources(const TempDir& dir) {
  dir.Write("src.gtx", test::GtxBytes(test::GtxGeometry{40.0, 0.0, 0.5, 0.5, 8, 30},
                                      [](int col, int row) { return 10.0f + 0.1f * col + row; }));
  dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                           {30, 8, 0.0f, 0.5f, 40.0f, 0.5f},
                           [](int col, int row) { return 10.0f + 0.1f * col + row; })));
}

void WriteGrids(const TempDir& dir) {
  std::mt19937 random(5);
  test::ZonedGrid region;
  region.geometry = {30, 20, -80.0f, 0.25f, 30.0f, 0.25f};
  region.bases = {10.0f, 12.0f, 14.0f, 16.0f};
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col <= 30; ++col) {
      // The remainder is unsigned, so it is made an int before 10000 is taken off: 5 gives -9995
      // and not a huge number. Cells lie in -10000 ... 10000.
      region.Cell(col, row) = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    }
  }
  dir.Write("G03U0001.G1", test::ZonedGridBytes(region));
  dir.Write("wrap.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                           {30, 10, 170.0f, 1.0f, -5.0f, 1.0f}, -20.0f,
                           [](int col, int row) { return static_cast<std::int16_t>(col * row); })));
  dir.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\n"));
}

std::string ExpandAnswers(
    const std::string& text,
    const std::function<std::pair<double, std::string>(double, double)>& expected) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t token = text.find('@', at);
    if (token == std::string::npos || token + 2 >= text.size() || text[token + 2] != '(') {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, token - at);
    const std::size_t close = text.find(')', token);
    const std::vector<std::string> args = Split(text.substr(token + 3, close - token - 3), ',');
    const auto [height, grid] = expected(Number(args[0]), Number(args[1]));
    char number[64];
    const char kind = text[token + 1];
    if (kind == 'G') {
      out += grid;
    } else {
      const double value = kind == 'N' || kind == 'C'   ? height
                           : kind == 'H' || kind == 'D' ? Number(args[2]) - height
                                                        : Number(args[2]) + height;
      const std::size_t start = out.size();
      out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
      // @C and @D: N and h - N with a decimal comma.
      if (kind == 'C' || kind == 'D') std::replace(out.begin() + start, out.end(), '.', ',');
    }
    at = close + 1;
  }
}

}  // namespace hovra::clitest
