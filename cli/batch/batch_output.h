// The last stage of a batch line: its output line, or its problem and the
// output line of a bad line; and the output's header row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch/batch_lines.h"
#include "cli/batch/position_lines.h"
#include "hovra_engine.h"

namespace hovra::cli {

// The name of each slot's record as an output field at separator
// `separator`, escaped when `escapeText`.
std::vector<std::string> GridNameFields(const GeoidEngine& engine, char separator, bool escapeText);

// A line of the input, without its line feed, and what it reads as.
struct ParsedLine {
  std::string_view text;
  PositionLine line;
};

// Writes the output lines of `lines`, in order, to `result`, each with its
// problem when it is bad, and counts them; `answers` are the lookups of the
// position lines among them, in order. A position line gives its fields as
// written (with chosen columns, every field of the line), N, the converted
// height when it has a height (empty for an empty height field) and the
// answering grid's name, then its comment, if any, as one more field or,
// with `options.commentsApart`, as a comment; blank and comment lines pass
// through; a bad line gives "#! " and the line. Heights have a decimal
// comma when the input's numbers do.
void WriteLines(const BatchOptions& options, const std::vector<std::string>& nameFields,
                std::span<const ParsedLine> lines, std::span<const EngineAnswer> answers,
                LinesResult& result);

// Appends the output header row: the fields of `header` (a line of the
// input in `options.layout`), or when it is empty the names of the fields of
// a line of `fields` fields (lon, lat, h and for other fields their number
// from 1), then the added names (BatchOptions::addedNames).
void AddHeaderLine(const BatchOptions& options, std::string_view header, int fields,
                   LinesResult& result);

// Adds the output line and the problem of one line longer than
// kLongestLine, of which `start` holds the first bytes (the problem as line
// result.lines); the caller counts the line.
void AddOverlongLine(const BatchOptions& options, std::string_view start, LinesResult& result);

}  // namespace hovra::cli
