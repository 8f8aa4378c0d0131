// The order in which the library's discovery takes grid files, by name:
// the lettered passes G??U*.G1, G??P*.G1, G??H*.G1 and G??A*.G1 first, in
// that order, then every other *.g1 name; within a pass, names in the order
// the directory search delivers them (letters compared as capitals, then
// shorter first, then bytes), the same on every system.
#pragma once

#include <string_view>

namespace hovra::cli {

// The pass that takes a grid file named `name`: 0 ... 3 for the lettered
// passes, 4 for the general pass. For names that a pass catalogues.
int DiscoveryPass(std::string_view name);

// Whether discovery takes a grid file named `a` before one named `b`.
bool CataloguedBefore(std::string_view a, std::string_view b);

// A description of the order, for messages.
inline constexpr char kCatalogueOrder[] =
    "names G??U*.G1, G??P*.G1, G??H*.G1 and G??A*.G1 come first, in that order, then other "
    "*.g1 names, each group in letter order";

}  // namespace hovra::cli
