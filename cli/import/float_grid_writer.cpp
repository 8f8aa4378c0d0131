/*
 * Builds a float grid file front to back: FloatGridPrefix gives its opening bytes, AppendFloatRow
 * then adds the rows in order, and FloatGridSize tells the length they add up to.
 */
#include "cli/import/float_grid_writer.h"

#include <cstring>

#include "common/byte_order.h"
#include "grid/grid_format.h"

namespace hovra::cli {

std::vector<unsigned char> FloatGridPrefix(const GridHeader& header) {
  std::vector<unsigned char> prefix(PrefixLength(header.columnCount), 0);
  std::memcpy(prefix.data(), "GEOID", kMagicSize);
  EncodeGridHeader(header, prefix.data() + kHeaderOffset);
  return prefix;
}

bool AppendFloatRow(os::Handle file, const std::vector<float>& nodes) {
  std::vector<unsigned char> bytes(4 * (nodes.size() + 1));
  for (std::size_t c = 0; c < nodes.size(); ++c) StoreF32(bytes.data() + 4 * c, nodes[c]);
  // An empty row has no last node to repeat, so its extra cell stays zero.
  if (!nodes.empty()) StoreF32(bytes.data() + 4 * nodes.size(), nodes.back());
  return os::Append(file, bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

std::uint64_t FloatGridSize(const GridHeader& header) {
  return PrefixLength(header.columnCount) + 4 * (CellIndex(header.columnCount, 0, header.rowCount));
}

}  // namespace hovra::cli
