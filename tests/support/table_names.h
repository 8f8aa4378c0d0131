// The names of a library's catalogued grids, through its exported
// GetGridFileTbl: for SharedLibrary and InProcessLibrary alike.
#pragma once

#include <string>
#include <vector>

#include "hovra32.h"

namespace hovra::test {

// The names of the table's non-empty slots, in slot order.
template <typename Library>
std::vector<std::string> TableNames(const Library& library) {
  std::vector<std::string> names;
  for (int slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    GridFileRecord record;
    if (library.GetGridFileTbl(slot, &record) == 1) names.emplace_back(record.name);
  }
  return names;
}

}  // namespace hovra::test
