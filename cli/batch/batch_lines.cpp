#include "cli/batch/batch_lines.h"

#include "cli/batch/batch_output.h"
#include "cli/batch/position_lines.h"

namespace hovra::cli {

namespace {

// Lines are converted in groups: parsed, then looked up in one batch, then
// written. The lookups of a group run back to back, where they overlap
// best, and the group's state stays on the stack.
constexpr std::size_t kGroupLines = 256;

}  // namespace

void ConvertLines(const GeoidEngine& engine, const BatchOptions& options,
                  const std::vector<std::string>& nameFields, std::string_view text,
                  LinesResult& result) {
  ParsedLine parsed[kGroupLines];
  EnginePosition positions[kGroupLines];
  EngineAnswer answers[kGroupLines];
  while (!text.empty()) {
    std::size_t lines = 0, lookups = 0;
    for (; lines < kGroupLines && !text.empty(); ++lines) {
      const std::size_t feed = text.find('\n');
      std::string_view line = text.substr(0, feed);
      text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
      // Output lines end in a line feed alone, whatever the input's ended in.
      // (The limit counts every byte before the line feed.)
      if (!line.empty() && line.back() == '\r' && line.size() <= kLongestLine) {
        line.remove_suffix(1);
      }
      parsed[lines].text = line;
      ParsePositionLine(line, options.layout, parsed[lines].line);
      const PositionLine& position = parsed[lines].line;
      if (position.kind == LineKind::kPosition) {
        positions[lookups++] = EnginePosition{position.numbers[0], position.numbers[1]};
      }
    }
    engine.LookupBatch(std::span(positions, lookups), std::span(answers, lookups));
    WriteLines(options, nameFields, std::span(parsed, lines), std::span(answers, lookups), result);
  }
}

}  // namespace hovra::cli
