// The arrays that a batch of positions is looked up into: the answers of
// GeoidEngine::LookupBatch, and the separate longitudes, latitudes and
// answers of LookupColumns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hovra_engine.h"

namespace hovra::test {

struct BatchColumns {
  std::vector<EngineAnswer> answers;
  std::vector<double> lon, lat, height;
  std::vector<std::int32_t> slot;
  std::vector<unsigned char> kind;

  // Room for an answer to each position, and the positions' coordinates.
  explicit BatchColumns(std::span<const EnginePosition> positions)
      : answers(positions.size()),
        lon(positions.size()),
        lat(positions.size()),
        height(positions.size()),
        slot(positions.size()),
        kind(positions.size()) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      lon[i] = positions[i].lon;
      lat[i] = positions[i].lat;
    }
  }
};

}  // namespace hovra::test
