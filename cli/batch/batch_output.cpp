#include "cli/batch/batch_output.h"

#include <cstring>

#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"

namespace hovra::cli {

namespace {

// A bad line's text in a message: cut short, so that a huge line does not
// flood the terminal.
std::string Quote(std::string_view line) {
  constexpr std::size_t kLongest = 60;
  std::string text(1, '\'');
  text.append(line.substr(0, kLongest));
  text.append(line.size() > kLongest ? "...'" : "'");
  return text;
}

// Ends an output line as the input's lines end.
void EndLine(std::string& out, const BatchOptions& options) {
  if (options.crlf) out.push_back('\r');
  out.push_back('\n');
}

void AddProblem(const BatchOptions& options, LinesResult& result, std::string_view line,
                std::string problem) {
  result.problems.push_back({result.lines, std::move(problem), Quote(line)});
  result.output.append("#! ");
  AppendShown(result.output, line, options.escapeText);
  EndLine(result.output, options);
}

// The bytes of an overlong line shown in its output line.
constexpr std::size_t kOverlongShown = 60;

// Whether a field's text must be changed to be an output field at
// separator `separator`: for commas or semicolons it holds the separator, a
// quote, a line break or a '#' (which would start a comment where the output
// is read again), for tabs a tab or a line break.
bool NeedsQuoting(std::string_view text, char separator) {
  const bool quoting = separator != '\t';
  for (const char c : text) {
    if (c == '\r' || c == '\n' || (quoting ? c == separator || c == '"' || c == '#' : c == '\t')) {
      return true;
    }
  }
  return false;
}

// Appends a text field at the output's separator: quoted when it needs it
// for commas or semicolons, its tabs and line breaks as blanks for tabs.
void AppendOutputText(std::string& out, std::string_view text, char separator) {
  if (separator == '\t') {
    AppendTextField(out, text, Format::kTsv);
  } else if (NeedsQuoting(text, separator)) {
    AppendQuotedField(out, text);
  } else {
    out.append(text);
  }
}

// Appends a height with the point the input's numbers have.
void AppendHeight(std::string& out, double value, const BatchOptions& options) {
  const std::size_t start = out.size();
  AppendNumber(out, value, options.decimals);
  if (!options.layout.decimalComma) return;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '.') out[i] = ',';
  }
}

// Appends a field of the input as an output field: its value, escaped for a
// terminal when asked, quoted for CSV when it needs it.
void AppendInputField(std::string& out, const Field& field, const BatchOptions& options) {
  if (field.number || (!field.doubledQuotes && !options.escapeText &&
                       !NeedsQuoting(field.text, options.separator))) {
    out.append(field.text);
    return;
  }
  std::string value, shown;
  AppendFieldValue(value, field);
  AppendShown(shown, value, options.escapeText);
  AppendOutputText(out, shown, options.separator);
}

// Whether the output lines of `layout` have a height field beside N.
bool HasHeight(const LineLayout& layout, int fields) {
  return layout.chosen ? layout.column[2] >= 0 : fields >= 3;
}

// Writes one output line; `answer` is the lookup of a position line.
void WriteLine(const BatchOptions& options, const std::vector<std::string>& nameFields,
               std::string_view text, const PositionLine& line, const EngineAnswer* answer,
               LinesResult& result) {
  if (line.kind == LineKind::kPassThrough) {
    result.output.append(text);
    EndLine(result.output, options);
    return;
  }
  if (line.kind == LineKind::kBad) {
    if (line.fault == LineFault::kTooLong) {
      AddOverlongLine(options, text, result);
    } else {
      AddProblem(options, result, text, DescribeFault(line, options.reverse));
    }
    return;
  }
  // The parser checks the engine's own ranges; a slot of -1 would still have
  // no name field to give.
  if (answer->slot < 0) {
    AddProblem(options, result, text, "position out of range");
    return;
  }
  if (options.noBuiltIn && answer->kind == HOVRA_KIND_BUILT_IN) {
    AddProblem(options, result, text, "no grid answers this position (--no-builtin)");
    return;
  }
  const char separator = options.separator;
  std::string& out = result.output;
  if (options.layout.chosen && line.allKept) {
    for (int i = 0; i < line.fieldCount; ++i) {
      AppendInputField(out, line.written[i], options);
      out.push_back(separator);
    }
  } else if (options.layout.chosen) {
    FieldSplitter splitter = SplitFields(text, line.separator, false);
    Field field;
    while (NextField(splitter, field)) {
      AppendInputField(out, field, options);
      out.push_back(separator);
    }
  } else {
    for (int i = 0; i < line.count; ++i) {
      AppendInputField(out, line.written[i], options);
      out.push_back(separator);
    }
  }
  AppendHeight(out, answer->height, options);
  out.push_back(separator);
  if (line.count == 3) {
    const double converted =
        options.reverse ? line.numbers[2] + answer->height : line.numbers[2] - answer->height;
    AppendHeight(out, converted, options);
    out.push_back(separator);
  } else if (options.layout.chosen && options.layout.column[2] >= 0) {
    out.push_back(separator);  // an empty height field: its column stays, empty
  }
  out.append(nameFields[static_cast<std::size_t>(answer->slot)]);
  if (!line.comment.empty()) {
    std::string comment;
    AppendShown(comment, line.comment, options.escapeText);
    if (options.commentsApart) {
      out.push_back(' ');
      out.append(comment);
    } else {
      out.push_back(separator);
      AppendTextField(out, comment, options.format);
    }
  }
  EndLine(out, options);
  result.used[static_cast<std::size_t>(answer->slot)] = true;
  if (answer->kind == HOVRA_KIND_BUILT_IN) ++result.builtInAnswers;
}

}  // namespace

void WriteLines(const BatchOptions& options, const std::vector<std::string>& nameFields,
                std::span<const ParsedLine> lines, std::span<const EngineAnswer> answers,
                LinesResult& result) {
  std::size_t answered = 0;
  for (const ParsedLine& parsed : lines) {
    const bool isPosition = parsed.line.kind == LineKind::kPosition;
    WriteLine(options, nameFields, parsed.text, parsed.line,
              isPosition ? &answers[answered++] : nullptr, result);
    ++result.lines;
  }
}

std::vector<std::string> GridNameFields(const GeoidEngine& engine, char separator,
                                        bool escapeText) {
  std::vector<std::string> fields(HOVRA_TABLE_SLOTS);
  for (std::int32_t slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    ::GridFileRecord record;
    if (!engine.GetRecord(slot, &record)) continue;
    std::string name;
    AppendShown(name, std::string_view(record.name, ::strnlen(record.name, sizeof record.name)),
                escapeText);
    AppendOutputText(fields[static_cast<std::size_t>(slot)], name, separator);
  }
  return fields;
}

void AddHeaderLine(const BatchOptions& options, std::string_view header, int fields,
                   LinesResult& result) {
  const char separator = options.separator;
  std::string& out = result.output;
  const LineLayout& layout = options.layout;
  if (!header.empty()) {
    FieldSplitter splitter = SplitFields(header, SeparatorIn(layout.separator, header), false);
    Field field;
    while (NextField(splitter, field)) {
      AppendInputField(out, field, options);
      out.push_back(separator);
    }
  } else {
    const char* const height = options.reverse ? "H" : "h";
    const char* const names[3] = {"lon", "lat", height};
    for (int i = 0; i < fields; ++i) {
      std::string name = std::to_string(i + 1);
      if (layout.chosen) {
        for (int role = 0; role < 3; ++role) {
          if (layout.column[role] == i) name = names[role];
        }
      } else if (i < 3) {
        name = i == 2 ? height : names[(i == 0) == layout.latlon ? 1 : 0];
      }
      out.append(name);
      out.push_back(separator);
    }
  }
  AppendOutputText(out, options.addedNames[0], separator);
  out.push_back(separator);
  if (HasHeight(layout, fields)) {
    const std::string& height = options.addedNames[1];
    AppendOutputText(out, height.empty() ? (options.reverse ? "h" : "H") : height, separator);
    out.push_back(separator);
  }
  AppendOutputText(out, options.addedNames[2], separator);
  EndLine(out, options);
}

void AddOverlongLine(const BatchOptions& options, std::string_view start, LinesResult& result) {
  PositionLine overlong;
  overlong.fault = LineFault::kTooLong;
  result.problems.push_back({result.lines, DescribeFault(overlong, false), Quote(start)});
  result.output.append("#! ");
  AppendShown(result.output, start.substr(0, kOverlongShown), options.escapeText);
  result.output.append("...");
  EndLine(result.output, options);
}

}  // namespace hovra::cli
