// The unit of a grid's heights, as its file names it or as --units gives
// it, and the factor that turns it into metres.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

struct HeightUnit {
  std::string name;     // as the report gives it: "metres", "cm", "mm", "ft", "us-ft"
  double metres = 1.0;  // metres in one unit
};

// The unit of a --units value: metres (or m), cm, mm, ft or us-ft. False for
// any other text.
bool ParseUnitOption(std::string_view text, HeightUnit& unit);

// The unit a file names for its heights (a netCDF `units` attribute, a
// band's unit type): nothing, or any common spelling of metres,
// centimetres, millimetres, international feet or US survey feet, in
// either letter case ("m", "metre", "meters", "cm", "millimetres", "ft",
// "foot", "US survey foot", "ftUS", ...). False for any other text.
bool UnitFromText(std::string_view text, HeightUnit& unit);

// The text of --units' values, for messages.
inline constexpr char kUnitChoices[] = "metres, cm, mm, ft or us-ft";

}  // namespace hovra::cli
