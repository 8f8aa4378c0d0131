// Fixtures of the conversion commands' tests: GTX files (support/gtx_writer.h)
// and a command run with its output captured.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/common/command.h"
#include "support/gtx_writer.h"

namespace hovra::test {

// What a command returned and wrote.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` (cli::kImportCommand, cli::kCompressCommand) as the
// program's driver does, with `args` after the command's own name, capturing
// stdout and stderr.
CommandRun RunCommand(const cli::Command& command, const std::vector<std::string>& args);

// Names of the entries of directory `dir`.
std::vector<std::string> DirEntries(const std::string& dir);

// The float32 at `offset` of `bytes`, little-endian.
float F32At(const std::vector<unsigned char>& bytes, std::size_t offset);

// The float grid that an import wrote: header fields and cells.
struct FloatGridFile {
  std::vector<unsigned char> bytes;
  std::int32_t Int(std::size_t at) const {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  std::int32_t columns() const { return Int(64); }
  std::int32_t rows() const { return Int(68); }
  float lonOrigin() const { return F32At(bytes, 76); }
  float lonSpacing() const { return F32At(bytes, 80); }
  float latOrigin() const { return F32At(bytes, 84); }
  float latSpacing() const { return F32At(bytes, 88); }
  // Cell (col, row); col may be columns(), the row's extra cell.
  float Cell(int col, int row) const {
    const std::size_t prefix = 4 * static_cast<std::size_t>(columns()) + 8;
    return F32At(bytes, prefix + 4 * (static_cast<std::size_t>(row) * (columns() + 1) + col));
  }
};

}  // namespace hovra::test
