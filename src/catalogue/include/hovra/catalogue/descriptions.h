// The grid descriptions file "gridfile.pm1": text lines of the form
// name>description that give catalogued grids a readable description.
#pragma once

#include "hovra/catalogue/grid_table.h"
#include "hovra/platform/platform.h"

namespace hovra {

inline constexpr char kDescriptionsFileName[] = "gridfile.pm1";

// Reads the descriptions file of `dir` (null: none), when there is one that
// opens for reading, and copies each line's description into every
// record of slots 0 ... gridFileCount - 1 whose name equals the line's name
// without regard to ASCII case; later lines win. A record that no line names
// keeps its description.
void AttachDescriptions(GridTable& table, const char* dir);

// The same for a descriptions file that is already open.
void AttachDescriptionsFrom(GridTable& table, os::Handle file);

}  // namespace hovra
