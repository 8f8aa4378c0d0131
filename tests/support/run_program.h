// Runs a program of the build as a shell would, with given arguments and
// standard input, and collects its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace hovra::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args`, standard input read from `input`; the streams
// pass through files in a temporary directory.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "");

}  // namespace hovra::test
