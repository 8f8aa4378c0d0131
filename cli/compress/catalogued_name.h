// Whether the library can ever catalogue a grid file under a given name, so
// that `hovra compress` warns before it writes one that no lookup would see.
#pragma once

#include <string>

namespace hovra::cli {

// Why no catalogue pass takes a file of name `fileName` (without its
// directory): longer than 12 characters, not "*.g1" in either case, or a
// lettered name (G??A*.G1, G??H*.G1, G??P*.G1, G??U*.G1), which the general
// pass leaves to the lettered ones, without '9' or '3' in third place. Empty
// when some pass takes it.
std::string WhyNeverCatalogued(const std::string& fileName);

}  // namespace hovra::cli
