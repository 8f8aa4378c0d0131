/*
 * Draws a progress bar that overwrites its own terminal line, and formats how long phases took. A
 * bar's stream doubles as its switch: it is null for a hidden bar and again after finishing, which
 * turns later calls into no-ops. Updates in between write only when the whole percentage changes.
 */
#include "cli/staging/progress_bar.h"

namespace hovra::cli {

namespace {

constexpr int kWidth = 40;

void Draw(ProgressBar& bar, int percent) {
  char cells[kWidth + 1];
  // Rounds down, so the last cell fills only at 100: 99 percent gives 39 of 40.
  const int full = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) cells[i] = i < full ? '#' : '.';
  cells[kWidth] = '\0';
  std::fprintf(bar.stream, "\r%s [%s] %3d%%", bar.label.c_str(), cells, percent);
  std::fflush(bar.stream);
  bar.drawn = percent;
}

}  // namespace

ProgressBar MakeProgressBar(std::FILE* stream, bool shown, const std::string& label,
                            std::int64_t total) {
  ProgressBar bar;
  bar.stream = shown ? stream : nullptr;
  bar.label = label;
  bar.total = total;
  return bar;
}

ProgressBar TerminalProgressBar(const std::string& label, std::int64_t total) {
  return MakeProgressBar(stderr, IsTerminal(stderr), label, total);
}

void UpdateProgress(ProgressBar& bar, std::int64_t done) {
  if (bar.stream == nullptr || bar.total <= 0) return;
  // Testing for completion first caps overshoot at 100; below that the division truncates, so 199
  // of 200 steps gives 99.
  const int percent = static_cast<int>(done >= bar.total ? 100 : done * 100 / bar.total);
  if (percent != bar.drawn) Draw(bar, percent);
}

void FinishProgress(ProgressBar& bar) {
  if (bar.stream == nullptr) return;
  Draw(bar, 100);
  std::fputc('\n', bar.stream);
  std::fflush(bar.stream);
  bar.stream = nullptr;
}

std::string PhaseShares(const std::vector<ProgressPhase>& phases) {
  double sum = 0.0;
  for (const ProgressPhase& phase : phases) sum += phase.seconds;
  std::string text;
  for (const ProgressPhase& phase : phases) {
    char part[64];
    if (sum > 0.0) {
      // Shares are rounded separately and need not add up to 100: three equal phases show 33%
      // each.
      std::snprintf(part, sizeof part, " %.2f s (%.0f%%)", phase.seconds,
                    100.0 * phase.seconds / sum);
    } else {
      std::snprintf(part, sizeof part, " %.2f s", phase.seconds);
    }
    text += (text.empty() ? "" : ", ") + phase.name + part;
  }
  return text;
}

void ShowPhaseShares(const std::vector<ProgressPhase>& phases) {
  if (!IsTerminal(stderr)) return;
  std::fprintf(stderr, "phases: %s\n", PhaseShares(phases).c_str());
  std::fflush(stderr);
}

}  // namespace hovra::cli
