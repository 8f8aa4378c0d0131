#include "hovra/compress/zoned_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "cell_kernel.h"
#include "hovra/compress/block_division.h"
#include "hovra/compress/compression.h"
#include "hovra/format/byte_order.h"
#include "hovra/format/float_layout.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/numeric.h"
#include "hovra/format/records.h"
#include "hovra/platform/platform.h"

namespace hovra {

namespace {

constexpr std::size_t kOutputBuffer = std::size_t{1} << 20;

// Appends to a file through a buffer, so that the output is written in
// large pieces. The first failed write is kept.
class BufferedOutput {
 public:
  explicit BufferedOutput(os::Handle file) : file_(file), buffer_(kOutputBuffer) {}

  void Put(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
      if (used_ == buffer_.size()) Flush();
      const std::size_t piece = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      size -= piece;
    }
  }
  // Room for `size` bytes (at most the buffer's size), to be stored in place.
  unsigned char* Reserve(std::size_t size) {
    if (used_ + size > buffer_.size()) Flush();
    unsigned char* at = buffer_.data() + used_;
    used_ += size;
    return at;
  }
  void PutI32(std::int32_t v) { StoreI32(Reserve(4), v); }
  void PutF32(float v) { StoreF32(Reserve(4), v); }
  bool Flush() {
    if (used_ > 0 && good_) {
      good_ = os::Append(file_, buffer_.data(), used_) == static_cast<std::int64_t>(used_);
      if (good_) written_ += used_;
    }
    used_ = 0;
    return good_;
  }
  std::uint64_t written() const { return written_; }

 private:
  os::Handle file_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  bool good_ = true;
};

// The extremes that BlockExtremes reaches when a block's heights are added
// in the range check's order (column by column), from the heights given in
// any order with their place in that order: of equal heights the one latest
// in that order stays, and a NaN counts only as the very first height.
struct OrderedExtremes {
  float max = 0.0f;
  float min = 0.0f;
  std::int64_t maxAt = 0;
  std::int64_t minAt = 0;
  bool any = false;
  bool firstIsNaN = false;

  // `at` is the height's place in the check's order; the first one given
  // must be the first in that order.
  void Add(float v, std::int64_t at) {
    if (!any) {
      max = min = v;
      maxAt = minAt = at;
      any = true;
      firstIsNaN = std::isnan(v);
      return;
    }
    if (firstIsNaN || std::isnan(v)) return;
    if (v > max || (v == max && at > maxAt)) {
      max = v;
      maxAt = at;
    }
    if (v < min || (v == min && at > minAt)) {
      min = v;
      minAt = at;
    }
  }
  BlockExtremes Extremes() const { return BlockExtremes{max, min, any}; }
};

// Adds the heights of one row's run of a block, from `begin` to `end`, the
// first of them at place `at` in the check's order, when none is a NaN or a
// zero; false, with nothing added, otherwise. Equal heights that are not
// zeros are the same float, so without zeros and NaNs the order in which
// they come changes no extreme, and the run's plain maximum and minimum
// give what OrderedExtremes::Add reaches height by height.
bool AddPlainRun(OrderedExtremes& extremes, const float* begin, const float* end, std::int64_t at) {
  float high;
  float low;
  if (!PlainExtremes(begin, static_cast<std::size_t>(end - begin), high, low)) return false;
  if (!extremes.any) {
    extremes.Add(high, at);
    extremes.min = low;
    return true;
  }
  // The places of these extremes matter no more: no later height equal to
  // them is another float.
  if (!extremes.firstIsNaN) {
    extremes.max = high > extremes.max ? high : extremes.max;
    extremes.min = low < extremes.min ? low : extremes.min;
  }
  return true;
}

// Node ranges of the blocks along one axis: block b covers first[b] ...
// last[b] (empty when last < first).
struct AxisBlocks {
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> last;
  bool Empty(std::size_t b) const { return last[b] < first[b]; }
};

AxisBlocks ColumnBlocks(const GridGeometry& h, std::int32_t n, float width, float height) {
  AxisBlocks axis;
  for (std::int32_t b = 0; b < n; ++b) {
    const ZoneBlock block = BlockOfZone(h.columnCount, h.rowCount, width, height, n, b);
    axis.first.push_back(block.firstCol);
    axis.last.push_back(block.lastCol);
  }
  return axis;
}

AxisBlocks RowBlocks(const GridGeometry& h, std::int32_t n, float width, float height) {
  AxisBlocks axis;
  for (std::int32_t b = 0; b < n; ++b) {
    const ZoneBlock block = BlockOfZone(h.columnCount, h.rowCount, width, height, n, b * n);
    axis.first.push_back(block.firstRow);
    axis.last.push_back(block.lastRow);
  }
  return axis;
}

// Reads the C + 1 cells of source row `row`.
bool ReadRow(os::Handle source, const GridGeometry& h, std::int32_t row,
             std::vector<unsigned char>& bytes, std::vector<float>& cells) {
  const std::size_t count = static_cast<std::size_t>(h.columnCount) + 1;
  bytes.resize(4 * count);
  if (!os::ReadFully(source, bytes.data(), bytes.size(), FloatCellOffset(h.columnCount, 0, row))) {
    return false;
  }
  cells.resize(count);
  for (std::size_t c = 0; c < count; ++c) cells[c] = LoadF32(bytes.data() + 4 * c);
  return true;
}

// The source's rows of C + 1 cells: read from its file one at a time, or
// taken from the cells the caller holds.
class SourceRows {
 public:
  SourceRows(os::Handle file, const GridGeometry& h, std::span<const float> held)
      : file_(file), h_(h), held_(held) {}
  std::size_t Count() const { return static_cast<std::size_t>(h_.columnCount) + 1; }
  // The cells of `row`; null when the file cannot be read.
  const float* Row(std::int32_t row) {
    if (!held_.empty()) return held_.data() + Count() * static_cast<std::size_t>(row);
    return ReadRow(file_, h_, row, bytes_, cells_) ? cells_.data() : nullptr;
  }

 private:
  os::Handle file_;
  GridGeometry h_;
  std::span<const float> held_;
  std::vector<unsigned char> bytes_;
  std::vector<float> cells_;
};

// The base of every zone, as WriteZoneTable gives it: the mid-range of its
// block's heights in the range check's order, the first node alone for an
// empty block. One pass over the rows, one block row at a time.
bool ComputeBases(SourceRows& source, const GridGeometry& h, std::int32_t n,
                  std::vector<float>& bases, ZonedWrite& verdict) {
  const float width = BlockSize(h.columnCount, n);
  const float height = BlockSize(h.rowCount, n);
  const AxisBlocks cols = ColumnBlocks(h, n, width, height);
  const AxisBlocks rows = RowBlocks(h, n, width, height);
  const std::size_t zones = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  bases.assign(zones, 0.0f);
  verdict.failingZones = 0;
  verdict.firstFailingZone = -1;
  std::vector<OrderedExtremes> open(static_cast<std::size_t>(n));
  std::size_t br = 0;  // the block row holding the current row, when not empty
  for (std::int32_t row = 0; row < h.rowCount; ++row) {
    const float* cells = source.Row(row);
    if (cells == nullptr) return false;
    // Block rows without rows of their own take their first node from here.
    for (std::size_t b = 0; b < rows.first.size(); ++b) {
      if (rows.Empty(b) && rows.first[b] == row) {
        for (std::size_t bc = 0; bc < cols.first.size(); ++bc) {
          bases[b * n + bc] = cells[static_cast<std::size_t>(cols.first[bc])];
        }
      }
    }
    while (br < rows.first.size() && (rows.Empty(br) || rows.last[br] < row)) ++br;
    if (br == rows.first.size() || rows.first[br] > row) continue;
    const std::int64_t blockHeight = rows.last[br] - rows.first[br] + 1;
    const std::int64_t r = row - rows.first[br];
    for (std::size_t bc = 0; bc < cols.first.size(); ++bc) {
      if (cols.Empty(bc)) {
        if (r == 0) bases[br * n + bc] = cells[static_cast<std::size_t>(cols.first[bc])];
        continue;
      }
      OrderedExtremes& extremes = open[bc];
      if (AddPlainRun(extremes, cells + cols.first[bc], cells + cols.last[bc] + 1, r)) continue;
      for (std::int64_t col = cols.first[bc]; col <= cols.last[bc]; ++col) {
        extremes.Add(cells[static_cast<std::size_t>(col)],
                     (col - cols.first[bc]) * blockHeight + r);
      }
    }
    if (row == rows.last[br]) {
      for (std::size_t bc = 0; bc < cols.first.size(); ++bc) {
        if (cols.Empty(bc)) continue;
        const BlockExtremes extremes = open[bc].Extremes();
        bases[br * n + bc] = extremes.MidRange();
        if (extremes.RangeTooWide()) {
          const auto zone = static_cast<std::int32_t>(br * n + bc);
          ++verdict.failingZones;
          if (verdict.firstFailingZone < 0 || zone < verdict.firstFailingZone) {
            verdict.firstFailingZone = zone;
          }
        }
        open[bc] = OrderedExtremes{};
      }
    }
  }
  return true;
}

// Every cell against the base of the zone that the partition rule gives it.
bool WriteCells(SourceRows& source, const GridGeometry& h, std::int32_t zoneCount,
                const std::vector<float>& bases, BufferedOutput& out, std::int64_t& heldCells) {
  const double s = std::sqrt(static_cast<double>(zoneCount));
  const std::size_t count = source.Count();
  std::vector<std::int32_t> zoneColumn(count);
  for (std::int32_t col = 0; col <= h.columnCount; ++col) {
    zoneColumn[static_cast<std::size_t>(col)] = GetZoneAlongAxis(s, h.columnCount, col);
  }
  // The base of each column's zone, for the rows of one zone row.
  std::vector<float> baseOfColumn(count);
  std::vector<std::int16_t> row16(count);
  std::int32_t basesRow = -1;
  for (std::int32_t row = 0; row < h.rowCount; ++row) {
    const float* cells = source.Row(row);
    if (cells == nullptr) return false;
    const std::int32_t zoneRow = GetZoneAlongAxis(s, h.rowCount, row);
    if (zoneRow != basesRow) {
      // The row's zones are one run of zone numbers: the partition rule's
      // zone row, then its zone column, held at the last zone.
      const std::int64_t rowStart = static_cast<std::int64_t>(zoneRow) * TruncToInt(s);
      for (std::size_t col = 0; col < count; ++col) {
        const std::int64_t zone = std::min<std::int64_t>(rowStart + zoneColumn[col], zoneCount - 1);
        baseOfColumn[col] = bases[static_cast<std::size_t>(zone)];
      }
      basesRow = zoneRow;
    }
    heldCells += ConvertCells(cells, baseOfColumn.data(), count, row16.data());
    const auto put = [&](unsigned char* at, std::size_t first, std::size_t size) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, row16.data() + first, 2 * size);
      } else {
        for (std::size_t col = 0; col < size; ++col) StoreI16(at + 2 * col, row16[first + col]);
      }
    };
    // The row stored in place, in pieces of at most the buffer's size.
    for (std::size_t first = 0; first < count;) {
      const std::size_t size = std::min(count - first, kOutputBuffer / 2);
      put(out.Reserve(2 * size), first, size);
      first += size;
    }
  }
  return true;
}

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

bool Write(os::Handle source, std::span<const float> held, os::Handle output, const GridGeometry& h,
           std::int32_t n, ZonedWrite& result, std::string& error) {
  SourceRows rows(source, h, held);
  std::vector<float> bases;
  if (!ComputeBases(rows, h, n, bases, result)) return Fail(error, "the source cannot be read");
  BufferedOutput out(output);
  // The prefix as the source holds it: magic, header and every
  // uninterpreted byte.
  const std::uint64_t prefix = PrefixLength(h.columnCount);
  std::vector<unsigned char> piece(std::min<std::uint64_t>(prefix, kOutputBuffer));
  for (std::uint64_t at = 0; at < prefix;) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(prefix - at, piece.size()));
    if (!os::ReadFully(source, piece.data(), size, at))
      return Fail(error, "the source cannot be read");
    out.Put(piece.data(), size);
    at += size;
  }
  const std::int32_t zoneCount = n * n;
  out.PutI32(zoneCount);
  for (const float base : bases) out.PutF32(base);
  out.PutI32(0);
  result.heldCells = 0;
  if (!WriteCells(rows, h, zoneCount, bases, out, result.heldCells))
    return Fail(error, "the source cannot be read");
  if (!out.Flush())
    return Fail(error, "a write to the output failed (" + os::DescribeLastError() + ")");
  result.bytes = out.written();
  return true;
}

}  // namespace

bool WriteZonedGridFile(const char* sourcePath, const char* outputPath, std::int32_t n,
                        ZonedWrite& result, std::string& error) {
  return WriteZonedGridFile(sourcePath, outputPath, n, {}, result, error);
}

bool WriteZonedGridFile(const char* sourcePath, const char* outputPath, std::int32_t n,
                        std::span<const float> heldCells, ZonedWrite& result, std::string& error) {
  if (n < 1 || n > 46340) return Fail(error, "the zone count per axis must lie in 1 ... 46340");
  const os::Handle source = os::OpenForReading(sourcePath);
  if (source < 0) return Fail(error, "the source cannot be opened for reading");
  unsigned char headerBytes[kGridHeaderSize];
  GridGeometry h;
  bool done = false;
  if (!os::ReadFully(source, headerBytes, sizeof headerBytes, kHeaderOffset)) {
    Fail(error, "the source has no header");
  } else if (h = DecodeGridHeader(headerBytes); h.columnCount < 0 || h.rowCount < 1) {
    Fail(error, "the source's header gives no rows");
  } else if (os::FileSize(source) < 0 ||
             static_cast<std::uint64_t>(os::FileSize(source)) < FloatGridSize(h)) {
    Fail(error, "the source is shorter than its header's cells");
  } else if (!heldCells.empty() &&
             heldCells.size() != (static_cast<std::uint64_t>(h.columnCount) + 1) *
                                     static_cast<std::uint64_t>(h.rowCount)) {
    Fail(error, "the cells held are not the source's");
  } else if (os::IsSameFile(source, outputPath)) {
    Fail(error, "the output is the source itself");
  } else {
    const os::Handle output = os::CreateOrTruncate(outputPath);
    if (output < 0) {
      Fail(error, "the output cannot be created (" + os::DescribeLastError() + ")");
    } else {
      done = Write(source, heldCells, output, h, n, result, error);
      if (os::Close(output) != 0 && done) {
        done = Fail(error, "closing the output failed (" + os::DescribeLastError() + ")");
      }
    }
  }
  os::Close(source);
  return done;
}

}  // namespace hovra
