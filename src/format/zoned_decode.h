// The zoned reader's decoding of a run of cells that share a zone base, in
// vector lanes where Highway is there (zoned_decode.cpp), one cell at a time
// otherwise; both give the same heights.
#pragma once

#include <cstddef>

namespace hovra {

// DecodeZonedNode(base, cell i) into nodes[i] for the `count` little-endian
// int16 cells at `cells`.
void DecodeZonedRun(const unsigned char* cells, std::size_t count, float base, float* nodes);

}  // namespace hovra
