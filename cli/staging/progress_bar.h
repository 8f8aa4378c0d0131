// A progress bar for long conversions, drawn on a terminal only: output that
// goes to a file or a pipe gets no bar.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/common/terminal_text.h"

namespace hovra::cli {

struct ProgressBar {
  std::FILE* stream = nullptr;  // null: nothing is drawn
  std::string label;
  std::int64_t total = 0;
  int drawn = -1;  // the percentage last drawn
};

// A bar that draws on `stream` when `shown`, for `total` steps.
ProgressBar MakeProgressBar(std::FILE* stream, bool shown, const std::string& label,
                            std::int64_t total);

// A bar on stderr when stderr is a terminal.
ProgressBar TerminalProgressBar(const std::string& label, std::int64_t total);

// Redraws the bar when the percentage of `done` steps has changed.
void UpdateProgress(ProgressBar& bar, std::int64_t done);

// Draws the full bar and ends its line.
void FinishProgress(ProgressBar& bar);

// A phase of a long conversion and the seconds it took.
struct ProgressPhase {
  std::string name;
  double seconds = 0.0;
};

// Each phase's time and its share of their sum, as "import 0.52 s (21%),
// zone search 1.13 s (46%)"; without the shares when the sum is not
// positive.
std::string PhaseShares(const std::vector<ProgressPhase>& phases);

// The phases' shares as a line "phases: ..." on stderr, under the bars, when
// stderr is a terminal.
void ShowPhaseShares(const std::vector<ProgressPhase>& phases);

}  // namespace hovra::cli
