// Fixtures of the conversion commands' tests: GTX files written from test
// code, and a command run with its output captured.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hovra::test {

struct GtxGeometry {
  double latOrigin = -90.0;
  double lonOrigin = -180.0;
  double latSpacing = 1.0;
  double lonSpacing = 1.0;
  std::int32_t rows = 181;
  std::int32_t columns = 360;
};

// A GTX file: the 40-byte big-endian header, then the heights of
// `heightOf(col, row)`, big-endian, row by row from the south.
std::vector<unsigned char> GtxBytes(const GtxGeometry& geometry,
                                    const std::function<float(int col, int row)>& heightOf);

// What a command returned and wrote.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` (RunImportCommand, RunCompressCommand) with `args` after the
// command's own name, capturing stdout and stderr.
CommandRun RunCommand(int (*command)(int, char**), const std::string& name,
                      const std::vector<std::string>& args);

// Names of the entries of directory `dir`.
std::vector<std::string> DirEntries(const std::string& dir);

// The float32 at `offset` of `bytes`, little-endian.
float F32At(const std::vector<unsigned char>& bytes, std::size_t offset);

}  // namespace hovra::test
