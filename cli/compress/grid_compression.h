// Compressing a float grid file into a zoned grid file: the zone count is
// given, or the smallest that passes both the library's range check and the
// read-back of every node, both decided on the heights held in memory; the
// file is then written once and read back once, and appears only once it
// has passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/staging/progress_bar.h"
#include "cli/staging/staged_output.h"

namespace hovra::cli {

struct CompressRequest {
  std::string source;                 // the float grid file
  std::string output;                 // the zoned grid file to write
  std::optional<std::int32_t> zones;  // n, zone blocks per axis; chosen when absent
  bool force = false;                 // replace an existing output
  // When set, the zoned grid that passed is left there staged (written,
  // locked, not renamed onto `output`), for the caller to commit or discard.
  StagedOutput* stagedInto = nullptr;
  // When set and not empty, the source's cells as its file holds them
  // ((C + 1) x R, row by row), taken from here instead of read from the
  // file: a caller that has just written the source hands them over.
  std::vector<float>* heldCells = nullptr;
};

struct CompressReport {
  std::int32_t zonesPerAxis = 0;  // n
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::uint64_t sourceBytes = 0;
  std::uint64_t outputBytes = 0;
  double largestError = 0.0;     // metres, of the read-back
  std::int32_t writes = 0;       // zoned files written (1)
  std::int32_t candidates = 0;   // zone counts read back in memory
  double searchSeconds = 0.0;    // choosing n on the held heights
  double writeSeconds = 0.0;     // writing the zoned file
  double readBackSeconds = 0.0;  // reading it back
  double holdSeconds = 0.0;      // checking the source and holding its heights
};

// The phases of a compression that `report` timed: reading the source, the
// zone search, the write and the read-back.
std::vector<ProgressPhase> CompressPhases(const CompressReport& report);

// Compresses as requested. False with a message; no file is left at the
// output then, and an existing one is unchanged.
bool CompressGrid(const CompressRequest& request, CompressReport& report, std::string& error);

}  // namespace hovra::cli
