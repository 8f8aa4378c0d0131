// A whole batch: blocks of lines read from the input (cli/batch/batch_input.h),
// the input's layout found from the first lines (cli/batch/point_layout.h),
// each block's lines converted (cli/batch/batch_lines.h) on one or more
// threads, and the output and messages written in input order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "cli/batch/batch_input.h"
#include "cli/batch/batch_lines.h"
#include "cli/common/standard_output.h"
#include "hovra_engine.h"

namespace hovra::cli {

struct BatchSummary {
  std::size_t lines = 0;
  std::size_t badLines = 0;
  bool readFailed = false;
  std::string readError;                       // the system's reason, when reading failed
  Delivery output = Delivery::kComplete;       // how writing the output ended
  std::string writeError;                      // the system's reason, when it failed
  std::array<bool, HOVRA_TABLE_SLOTS> used{};  // slots that answered
  std::size_t builtInAnswers = 0;              // positions the built-in model answered
  std::string layoutError;  // why the input's layout does not fit the options; nothing is read
};

// Converts every line of `in` and writes the output lines to `out` (nothing
// is written when `out` is null), in the layout that the first lines and
// `options.points` give (cli/batch/point_layout.h): a header line gives the
// output header row, and `options.points.header` asks for one. Each bad line gives a message
// "<program>: line N: <problem>" on `err`. `threads` (1 or more) threads
// share each block of input; the output keeps the input's order. Input typed
// at a terminal is answered line by line. The batch stops at the first write
// to `out` that fails, its reader gone or not: the rest could not be seen.
BatchSummary RunBatch(const GeoidEngine& engine, const BatchOptions& options, int threads,
                      BatchInput& in, std::FILE* out, std::FILE* err, const std::string& program);

// Reports on standard error what went wrong in a batch (a failed read or
// write with the system's reason, the count of bad lines) and returns the
// exit status it gives: kExitSuccess when nothing did, kExitFailure when
// anything did, and kExitOutputClosed, without a word, when the output's
// reader closed it.
int ReportBatchTrouble(const BatchSummary& summary, const char* command);

}  // namespace hovra::cli
