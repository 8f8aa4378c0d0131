/*
 * Draws a text bar over itself on one line of a stream; a bar whose stream is null ignores updates
 * and the finish.
 */
#include "cli/staging/progress_bar.h"

namespace hovra::cli {

namespace {

constexpr int kWidth = 40;

void Draw(ProgressBar& bar, int percent) {
  char cells[kWidth + 1];
  // Rounds down: 99 percent fills 39 of the 40 cells, so the bar looks full only at 100.
  const int full = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) cells[i] = i < full ? '#' : '.';
  cells[kWidth] = '\0';
  // The return to the line's start and the fixed-width percentage make each drawing cover the
  // last.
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
  const int percent = static_cast<int>(done >= bar.total ? 100 : done * 100 / bar.total);
  // With a total of 1000, steps 10 to 19 all give 1 percent and draw once.
  if (percent != bar.drawn) Draw(bar, percent);
}

void FinishProgress(ProgressBar& bar) {
  if (bar.stream == nullptr) return;
  Draw(bar, 100);
  std::fputc('\n', bar.stream);
  std::fflush(bar.stream);
  // A later update or second finish then draws nothing.
  bar.stream = nullptr;
}

}  // namespace hovra::cli
