/*
 * Turns a block of input text into output text, one line out for each line in. ConvertLines cuts
 * the block at line feeds and hands each piece to ConvertLine, which copies it, marks it as a
 * problem or answers it with a looked-up height. Results are appended to the caller's LinesResult.
 * The name fields are built beforehand by GridNameFields, because the slot number of an answer
 * indexes them.
 */
#include "cli/batch_lines.h"

#include <cstring>

#include "cli/number_text.h"
#include "cli/position_lines.h"

namespace hovra::cli {

namespace {

// A bad line's text in a message: cut short, so that a huge line does not
// flood the terminal.
std::string Quote(std::string_view line) {
  constexpr std::size_t kLongest = 60;
  std::string text = "'" + std::string(line.substr(0, kLongest));
  text += line.size() > kLongest ? "...'" : "'";
  return text;
}

void AddProblem(LinesResult& result, std::string_view line, const char* problem) {
  // The line count is raised only after a line is done, so here it is the number of lines finished
  // before this one.
  result.problems.push_back({result.lines, std::string(problem) + ": " + Quote(line)});
  result.output.append("#! ");
  result.output.append(line);
  result.output.push_back('\n');
}

void ConvertLine(const GeoidEngine& engine, const BatchOptions& options,
                 const std::vector<std::string>& nameFields, std::string_view text,
                 LinesResult& result) {
  // Output lines end in a line feed alone, whatever the input's ended in.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const PositionLine line = ParsePositionLine(text);
  if (line.kind == LineKind::kPassThrough) {
    result.output.append(text);
    result.output.push_back('\n');
    return;
  }
  if (line.kind == LineKind::kBad) {
    AddProblem(result, text, line.problem);
    return;
  }
  const EngineAnswer answer = engine.Lookup(line.numbers[0], line.numbers[1]);
  if (answer.slot < 0) {
    AddProblem(result, text, "position out of range");
    return;
  }
  const char separator = Separator(options.format);
  std::string& out = result.output;
  for (int i = 0; i < line.count; ++i) {
    out.append(line.fields[i]);
    out.push_back(separator);
  }
  AppendNumber(out, answer.height, options.decimals);
  out.push_back(separator);
  if (line.count == 3) {
    // With a third number of 100 and a looked-up height of -30, the plain direction gives 130 and
    // reverse gives 70.
    const double converted =
        options.reverse ? line.numbers[2] + answer.height : line.numbers[2] - answer.height;
    AppendNumber(out, converted, options.decimals);
    out.push_back(separator);
  }
  out.append(nameFields[static_cast<std::size_t>(answer.slot)]);
  out.push_back('\n');
  result.used[static_cast<std::size_t>(answer.slot)] = true;
}

}  // namespace

std::vector<std::string> GridNameFields(const GeoidEngine& engine, Format format) {
  std::vector<std::string> fields(HOVRA_TABLE_SLOTS);
  for (std::int32_t slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    ::GridFileRecord record;
    // A slot without a record keeps an empty field, so that positions in the list still match slot
    // numbers.
    if (!engine.GetRecord(slot, &record)) continue;
    // The name may fill its array with no terminating zero, so the array's size bounds the length.
    std::string name(record.name, ::strnlen(record.name, sizeof record.name));
    AppendTextField(fields[static_cast<std::size_t>(slot)], name, format);
  }
  return fields;
}

void ConvertLines(const GeoidEngine& engine, const BatchOptions& options,
                  const std::vector<std::string>& nameFields, std::string_view text,
                  LinesResult& result) {
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::size_t length = feed == std::string_view::npos ? text.size() : feed;
    ConvertLine(engine, options, nameFields, text.substr(0, length), result);
    ++result.lines;
    // A last line without a feed is converted as well: "a\nb" and "a\nb\n" both make two lines.
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
  }
}

}  // namespace hovra::cli
