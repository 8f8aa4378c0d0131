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

}  // namespace hovra::test
