/*
 * Turns catalogue records into rows of text and lays the rows out. GridRowNames and GridRowFields
 * yield the same twelve columns in the same order, and RenderGridRows takes the header as just
 * another row. Column widths depend on the whole table, so the aligned format goes through the
 * rows twice, while the separated formats write each row as it comes.
 */
#include "cli/common/grid_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "cli/common/number_text.h"
#include "cli/common/terminal_text.h"

namespace hovra::cli {

namespace {

// Order and number must match the fields GridRowFields returns; the table layout indexes every row
// up to this count.
constexpr const char* kColumns[] = {"slot",     "name", "kind",  "west",
                                    "south",    "east", "north", "lon step",
                                    "lat step", "size", "zones", "description"};
constexpr std::size_t kColumnCount = std::size(kColumns);

// The built-in model's row shows the model itself: its record frames the
// globe in 0.5-degree steps so that every position finds it, but the model
// holds whole metres on a 10-degree grid.
constexpr int kModelStep = HOVRA_BUILT_IN_SPACING;
constexpr int kModelColumns = HOVRA_BUILT_IN_COLUMNS;
constexpr int kModelRows = HOVRA_BUILT_IN_ROWS;
constexpr char kModelDescription[] = "10-degree global model of whole metres";

std::string FloatText(float value) {
  std::string text;
  AppendFloat(text, value);
  return text;
}

// Text of a record's field, escaped when `escapeText`.
std::string Shown(const char* text, std::size_t capacity, bool escapeText) {
  std::string shown;
  AppendShown(shown, std::string_view(text, ::strnlen(text, capacity)), escapeText);
  return shown;
}

}  // namespace

double WrapLongitude(double lon) {
  if (!std::isfinite(lon)) return lon;
  // 190 gives -170. 540 lies midway between two multiples of 360, where the even multiple (720)
  // wins and gives -180, which the next line turns into 180.
  const double wrapped = std::remainder(lon, 360.0);  // -180 ... 180, exactly
  return wrapped <= -180.0 ? wrapped + 360.0 : wrapped;
}

std::vector<std::string> GridRowNames() { return {std::begin(kColumns), std::end(kColumns)}; }

std::vector<std::string> GridRowFields(std::int32_t slot, const ::GridFileRecord& r,
                                       bool escapeText) {
  const GridHeader& h = r.header;
  // Added in double, so that the sum is rounded to float only after wrapping: an origin of 170
  // with an extent of 20 gives 190, shown as -170.
  const double east = static_cast<double>(h.lonOrigin) + static_cast<double>(r.lonExtent);
  const double north = static_cast<double>(h.latOrigin) + static_cast<double>(r.latExtent);
  const bool builtIn = r.kind == HOVRA_KIND_BUILT_IN;
  std::string description = Shown(r.description, sizeof r.description, escapeText);
  // The model's text stands in only where the record has no description of its own.
  if (builtIn && description.empty()) description = kModelDescription;
  return {std::to_string(slot),
          Shown(r.name, sizeof r.name, escapeText),
          builtIn ? "built-in" : "grid",
          FloatText(h.lonOrigin),
          FloatText(h.latOrigin),
          FloatText(static_cast<float>(WrapLongitude(east))),
          FloatText(static_cast<float>(north)),
          builtIn ? std::to_string(kModelStep) : FloatText(h.lonSpacing),
          builtIn ? std::to_string(kModelStep) : FloatText(h.latSpacing),
          builtIn ? std::to_string(kModelColumns) + "x" + std::to_string(kModelRows)
                  : std::to_string(h.columnCount) + "x" + std::to_string(h.rowCount),
          std::to_string(r.zoneCount),
          description};
}

std::string RenderGridRows(const std::vector<std::vector<std::string>>& rows, Format format) {
  std::string out;
  if (format != Format::kTable) {
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out.push_back(Separator(format));
        AppendTextField(out, row[i], format);
      }
      out.push_back('\n');
    }
    return out;
  }
  std::size_t width[kColumnCount] = {};
  for (const auto& row : rows) {
    // Widths count bytes of the raw fields. They still fit what AppendTextField writes, because
    // the table format swaps tabs and line breaks one for one.
    for (std::size_t i = 0; i < kColumnCount; ++i) width[i] = std::max(width[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
      AppendTextField(line, row[i], format);
      // At least two blanks part the columns: a field of 4 bytes in a column 7 wide is followed by
      // 5.
      if (i + 1 < kColumnCount) line.append(width[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace hovra::cli
