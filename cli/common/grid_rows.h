// The grid table as text: one row of fields for each catalogued record, as
// `hovra grids` lists them and `hovra install` shows the grid it installed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/common/output_format.h"
#include "hovra32.h"

namespace hovra::cli {

// The header row's names: slot, name, kind, west, south, east, north, the
// spacings, size, zones and description.
std::vector<std::string> GridRowNames();

// The fields of the record of `slot`: west and south edges, east and north
// edges (the east edge taken into (-180, 180]), spacings in degrees, columns
// x rows, zone count and description; the built-in record shows the model's
// own 10-degree geometry. Names and descriptions escaped when `escapeText`.
std::vector<std::string> GridRowFields(std::int32_t slot, const ::GridFileRecord& record,
                                       bool escapeText);

// Rows as aligned columns (Format::kTable) or separated fields, each line
// ended by a line feed.
std::string RenderGridRows(const std::vector<std::vector<std::string>>& rows, Format format);

// Longitude taken into (-180, 180], as a lookup takes it; a value that is
// not finite as it is. Exact, and constant in time however large `lon` is.
double WrapLongitude(double lon);

}  // namespace hovra::cli
