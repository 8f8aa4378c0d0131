// What the command line's tests share: the program run as a shell runs it,
// special files of the test's own, the test grids and the fixture that
// answers as the library does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra::clitest {

inline const std::string kCli = HOVRA_CLI;

inline constexpr std::uint64_t k256MiB = std::uint64_t{256} << 20;

std::vector<std::string> Split(const std::string& text, char separator);
double Number(const std::string& text);
bool Contains(const std::string& text, const std::string& part);

// Runs `script` in the shell with the program as $0 and `args` as $1, $2, ...
test::ProgramRun RunShell(const std::string& script, const std::vector<std::string>& args,
                          const std::string& input = "");

// The program under an address-space limit and a timeout, which it must
// answer or fail cleanly within (status 124 when it ran out of time).
// AddressSanitizer reserves more address space for its shadow than any such
// limit allows, so its builds run without the limit.
test::ProgramRun RunLimited(std::uint64_t addressSpace, int seconds,
                            const std::vector<std::string>& args, const std::string& input = "");

// Special files of the test's own, made in its temporary directory: a test
// never writes to, or names as an output, a system's device.
bool MakeCharDevice(const std::string& path, unsigned major, unsigned minor);
bool MakeSocket(const std::string& path);

// The type bits of what `path` names itself (links not followed); 0 when
// nothing does.
mode_t TypeOf(const std::string& path);

// A file of `size` bytes, a hole but for `pieces` written at their offsets.
void WriteSparse(const std::string& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>>& pieces);

std::vector<unsigned char> BigEndian(std::uint32_t value);

// A small GTX file and a float grid, for the conversion commands.
void WriteConversionSources(const test::TempDir& dir);

// A zoned grid with random cells over 80-72.75 W, 30-34.75 N, two by two
// zones; a second grid across the 180-degree meridian; one description.
void WriteGrids(const test::TempDir& dir);

// Expands the tokens of an expected output: @N(lon,lat) the library's
// height there in the shortest form, @H(lon,lat,h) h - N, @R(lon,lat,H)
// H + N, @G(lon,lat) the answering grid's name; @C(lon,lat) and
// @D(lon,lat,h) N and h - N with a decimal comma.
std::string ExpandAnswers(
    const std::string& text,
    const std::function<std::pair<double, std::string>(double, double)>& expected);

// The test grids in a directory of the test's own, and the library's
// answers from them.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGrids(dir_);
    InitNew(table_, model_, dir_.path().c_str());
  }

  test::ProgramRun Run(std::vector<std::string> args, const std::string& input = "") {
    return test::RunProgram(kCli, args, input);
  }

  // The library's answer: height and the answering grid's name.
  std::pair<double, std::string> Expected(double lon, double lat) {
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot =
        GetDirGeoHt(table_, model_, dir_.path().c_str(), lon, lat, &height, &kind);
    return {height, slot < 0 ? "" : table_.slots[slot].name};
  }

  test::TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

}  // namespace hovra::clitest
