/*
 * Proves a written raster against notes taken while it was written, without keeping the pixels
 * themselves. StartRecord comes first, then RecordChunk for one chunk after another, and
 * CheckDemOutput once the file is closed. The flag copied from the plan into the record decides
 * what is noted and so how the check runs: digests lead to ReadBack, block fills to
 * CheckBlockTable. Both routes open the file through OpenWritten, which turns down a band of
 * another size or type before anything finer is compared.
 */
#include "cli/dem/output_check.h"

#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "cli/dem/chunk_read.h"
#include "cli/dem/dem_input.h"
#include "cli/raster/gdal_setup.h"
#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

namespace {

constexpr const char* kNotHeld = "the written file does not hold the heights written to it";

GDALDatasetH Handle(const GdalDataset& dataset) { return static_cast<GDALDatasetH>(dataset.get()); }

GDALDataType TypeOf(const OutputPlan& plan) {
  return plan.doubleOutput ? GDT_Float64 : GDT_Float32;
}

// Multiplying by an odd constant, xor and rotation (31 + 33 = 64 bits) can all be undone, so for
// one digest two different words give different results, and for one word two different digests
// do. A chunk that differs in a single word therefore cannot end with the same digest.
void Mix(std::uint64_t& digest, std::uint64_t word) {
  digest ^= word * 0xFF51AFD7ED558CCDull;
  digest = (digest << 31 | digest >> 33) * 0xC4CEB9FE1A85EC53ull;
}

// A 64-bit digest of `size` bytes.
std::uint64_t DigestOf(const unsigned char* bytes, std::size_t size) {
  // Not zero: a zero word would leave a zero digest at zero, and runs of zero words would then
  // agree whatever their length.
  std::uint64_t digest = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    Mix(digest, word);
  }
  // An odd number of Float32 values leaves four bytes over: 3 values are 12 bytes, one word and
  // then four single bytes.
  for (; i < size; ++i) Mix(digest, bytes[i]);
  return digest;
}

// Whether `count` (1 or more) values at `bytes` are each `value` (`size`
// bytes): the first is, and each is the one before it.
bool AllAre(const unsigned char* bytes, std::size_t count, const unsigned char* value,
            std::size_t size) {
  // The second comparison sets the row against itself shifted by one value: for three floats,
  // bytes 0 to 7 against bytes 4 to 11. A count of 1 compares nothing there; a count of 0 would
  // wrap round to a huge length.
  return std::memcmp(bytes, value, size) == 0 &&
         std::memcmp(bytes, bytes + size, (count - 1) * size) == 0;
}

// Opens the closed file and checks that it is the band written: its size,
// type and block. Null with a message otherwise.
GdalDataset OpenWritten(const std::string& path, const OutputPlan& plan,
                        const WrittenRecord& record, bool checkBlock, std::string& error) {
  // Without GDAL's threads: the caller's workers are the read-back's threads.
  GdalDataset back = OpenGdalForReading(path, 1);
  if (back == nullptr) {
    error = GdalMessage("GDAL cannot read back what it wrote");
    return back;
  }
  GDALRasterBandH band =
      GDALGetRasterCount(Handle(back)) < 1 ? nullptr : GDALGetRasterBand(Handle(back), 1);
  // Block sizes are clamped to the raster before they are compared, so a block 256 wide on a band
  // 100 wide counts as 100, and the record has to hold sizes clamped the same way. The read-back
  // skips this test because its digests follow chunks, not blocks.
  int blockWidth = 0, blockLines = 0;
  if (band != nullptr) GDALGetBlockSize(band, &blockWidth, &blockLines);
  if (band == nullptr || GDALGetRasterXSize(Handle(back)) != record.width ||
      GDALGetRasterYSize(Handle(back)) != record.height) {
    error = "the written file does not have the input's size";
    back.reset();
  } else if (GDALGetRasterDataType(band) != TypeOf(plan) ||
             (checkBlock &&
              (std::clamp<std::int64_t>(blockWidth, 1, record.width) != record.blockWidth ||
               std::clamp<std::int64_t>(blockLines, 1, record.height) != record.blockLines))) {
    error = kNotHeld;
    back.reset();
  }
  return back;
}

// A number GDAL gives as text; false when it is none.
bool ParseCount(const char* text, std::uint64_t& value) {
  // Null is what GDAL gives for an item it does not have, such as the offset of an absent block.
  // Empty text, trailing characters and a number too large for 64 bits are refused as well.
  if (text == nullptr) return false;
  const char* end = text + std::strlen(text);
  const auto [stop, failed] = std::from_chars(text, end, value);
  return failed == std::errc() && stop == end;
}

// Every block of the file stored within it, or absent where the block
// reads as what was written to it (SPARSE_OK leaves out blocks of only
// no-data or zeros, which then read as the band's no-data value or zeros).
bool CheckBlockTable(const std::string& path, const OutputPlan& plan, const WrittenRecord& record,
                     std::string& error) {
  GdalDataset back = OpenWritten(path, plan, record, true, error);
  if (back == nullptr) return false;
  GDALRasterBandH band = GDALGetRasterBand(Handle(back), 1);
  VSIStatBufL stat;
  if (VSIStatL(path.c_str(), &stat) != 0) {
    error = GdalMessage("GDAL cannot read back what it wrote");
    return false;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(stat.st_size);
  // Rounded up so that a partial last row of blocks counts: 1000 lines in blocks of 256 give 1255
  // / 256 = 4 rows.
  const std::int64_t down = (record.height + record.blockLines - 1) / record.blockLines;
  bool fillRead = false;
  unsigned char absentReadsAs = 0;  // the fill bit an absent block must have
  for (std::int64_t y = 0; y < down; ++y) {
    for (std::int64_t x = 0; x < record.across; ++x) {
      const std::string at = std::to_string(x) + "_" + std::to_string(y);
      std::uint64_t offset = 0, size = 0;
      if (ParseCount(GDALGetMetadataItem(band, ("BLOCK_OFFSET_" + at).c_str(), "TIFF"), offset)) {
        // The size is compared with the file's before the subtraction, so `fileSize - size` cannot
        // wrap below zero; adding offset and size instead could overflow.
        if (!ParseCount(GDALGetMetadataItem(band, ("BLOCK_SIZE_" + at).c_str(), "TIFF"), size) ||
            size == 0 || size > fileSize || offset > fileSize - size) {
          error = "the written file is cut short";
          return false;
        }
        continue;
      }
      // The fill is a property of the band, so the first absent block found answers for the later
      // ones too.
      if (!fillRead) {
        // What an absent block reads as (no pixel of it is decoded).
        std::vector<unsigned char> pixel(record.valueSize);
        if (GDALRasterIO(band, GF_Read, static_cast<int>(x * record.blockWidth),
                         static_cast<int>(y * record.blockLines), 1, 1, pixel.data(), 1, 1,
                         TypeOf(plan), 0, 0) != CE_None) {
          error = GdalMessage("reading back what was written failed");
          return false;
        }
        const std::vector<unsigned char> zeros(record.valueSize, 0);
        // Compared as bytes, so a NaN no-data value matches itself. Zeros go first; where the
        // no-data value is itself all zero bytes, RecordChunk keeps or clears both bits together
        // and either would do. If the pixel is neither, the mask is 0 and no absent block passes.
        absentReadsAs = pixel == zeros ? kOnlyZeros : pixel == record.noData ? kOnlyNoData : 0;
        fillRead = true;
      }
      if ((record.fills[static_cast<std::size_t>(y * record.across + x)] & absentReadsAs) == 0) {
        error = kNotHeld;
        return false;
      }
    }
  }
  return true;
}

// Reads `path` back chunk by chunk, the chunks shared among `team`'s
// workers, and compares each with its digest.
bool ReadBack(const std::string& path, const OutputPlan& plan, const ChunkLayout& layout,
              const WrittenRecord& record, WorkerTeam& team, std::string& error) {
  // Worker w takes chunks w, w + workers and so on: of 8 chunks, worker 1 of 3 takes 1, 4 and 7.
  // Workers write to their own elements of `failedAt` and `why`, so no lock is needed, and
  // `layout.count` stands for no failure.
  const int workers = team.Size();
  // The first chunk that fails, and why; a worker stops at its own first.
  std::vector<std::int64_t> failedAt(static_cast<std::size_t>(workers), layout.count);
  std::vector<std::string> why(static_cast<std::size_t>(workers));
  const GDALDataType type = TypeOf(plan);
  team.Run([&](int w) {
    const std::size_t i = static_cast<std::size_t>(w);
    GdalDataset back = OpenWritten(path, plan, record, false, why[i]);
    if (back == nullptr) {
      // Below any chunk number, so a failure to open is the one reported.
      failedAt[i] = -1;
      return;
    }
    GDALRasterBandH band = GDALGetRasterBand(Handle(back), 1);
    std::vector<unsigned char> bytes;
    for (std::int64_t k = w; k < layout.count; k += workers) {
      DemChunk chunk;
      PlaceWindow(layout, k, chunk);
      const int width = static_cast<int>(chunk.width), lines = static_cast<int>(chunk.lines);
      bytes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(lines) *
                   record.valueSize);
      // Read in the band's own type, which OpenWritten has checked, so no conversion comes between
      // the stored values and the digest.
      if (GDALRasterIO(band, GF_Read, static_cast<int>(chunk.column), static_cast<int>(chunk.line),
                       width, lines, bytes.data(), width, lines, type, 0, 0) != CE_None) {
        failedAt[i] = k;
        why[i] = GdalMessage("reading back what was written failed");
        return;
      }
      DropBlocks(band, chunk.column, chunk.line, width, lines);
      if (static_cast<std::size_t>(k) >= record.digests.size() ||
          DigestOf(bytes.data(), bytes.size()) != record.digests[static_cast<std::size_t>(k)]) {
        failedAt[i] = k;
        why[i] = kNotHeld;
        return;
      }
    }
  });
  const auto first = std::min_element(failedAt.begin(), failedAt.end());
  // The count must agree too: surplus digests mean that chunks were written which the layout does
  // not have. No worker notices that, so the reason is then empty and the general message is used.
  if (*first >= layout.count && record.digests.size() == static_cast<std::size_t>(layout.count)) {
    return true;
  }
  const std::string& reason = why[static_cast<std::size_t>(first - failedAt.begin())];
  error = reason.empty() ? kNotHeld : reason;
  return false;
}

}  // namespace

void StartRecord(const OutputPlan& plan, std::int64_t width, std::int64_t height,
                 std::int64_t blockWidth, std::int64_t blockLines, double noData,
                 WrittenRecord& record) {
  record.readBack = plan.readBack;
  record.valueSize = plan.doubleOutput ? sizeof(double) : sizeof(float);
  record.noData.resize(record.valueSize);
  if (plan.doubleOutput) {
    std::memcpy(record.noData.data(), &noData, sizeof noData);
  } else {
    // Narrowed in the same way as the pixels, so that the bytes RecordChunk compares are those a
    // pixel without a height holds.
    const float narrow = NarrowToFloat(noData);
    std::memcpy(record.noData.data(), &narrow, sizeof narrow);
  }
  record.width = width;
  record.height = height;
  record.blockWidth = blockWidth;
  record.blockLines = blockLines;
  record.across = (width + blockWidth - 1) / blockWidth;
  record.digests.clear();
  record.fills.clear();
  if (!record.readBack) {
    const std::int64_t down = (height + blockLines - 1) / blockLines;
    // Blocks start with both bits set and RecordChunk takes bits away without giving them back, so
    // a block covered by several chunks keeps a bit just when all of them agree.
    record.fills.assign(static_cast<std::size_t>(record.across * down), kOnlyZeros | kOnlyNoData);
  }
}

void RecordChunk(const DemChunk& chunk, const std::vector<unsigned char>& bytes,
                 WrittenRecord& record) {
  if (record.readBack) {
    // The digest's place in the vector is its chunk's number in ReadBack, so a chunk recorded out
    // of order or twice would fail the check.
    record.digests.push_back(DigestOf(bytes.data(), bytes.size()));
    return;
  }
  const std::size_t size = record.valueSize;
  const std::vector<unsigned char> zeros(size, 0);
  const std::int64_t bw = record.blockWidth, bl = record.blockLines;
  const std::int64_t right = chunk.column + chunk.width, bottom = chunk.line + chunk.lines;
  for (std::int64_t y = chunk.line / bl; y * bl < bottom; ++y) {
    for (std::int64_t x = chunk.column / bw; x * bw < right; ++x) {
      unsigned char& fill = record.fills[static_cast<std::size_t>(y * record.across + x)];
      // The part of the block's row that this chunk covers. With blocks 256 wide, a chunk at
      // column 100 and 200 wide gives 256 - 100 = 156 values from column 100 for block 0, then 300
      // - 256 = 44 from column 256 for block 1.
      const std::int64_t from = std::max(chunk.column, x * bw);
      const std::size_t count = static_cast<std::size_t>(std::min(right, (x + 1) * bw) - from);
      // Stops once both bits are gone, since nothing further in the block can change the result.
      for (std::int64_t line = std::max(chunk.line, y * bl);
           fill != 0 && line < std::min(bottom, (y + 1) * bl); ++line) {
        const unsigned char* row =
            bytes.data() +
            static_cast<std::size_t>((line - chunk.line) * chunk.width + from - chunk.column) *
                size;
        // The test is on bytes, so a negative zero does not count as zero.
        if ((fill & kOnlyZeros) != 0 && !AllAre(row, count, zeros.data(), size)) {
          fill &= static_cast<unsigned char>(~kOnlyZeros);
        }
        if ((fill & kOnlyNoData) != 0 && !AllAre(row, count, record.noData.data(), size)) {
          fill &= static_cast<unsigned char>(~kOnlyNoData);
        }
      }
    }
  }
}

bool CheckDemOutput(const std::string& path, const OutputPlan& plan, const ChunkLayout& layout,
                    const WrittenRecord& record, WorkerTeam& team, std::string& error) {
  return record.readBack ? ReadBack(path, plan, layout, record, team, error)
                         : CheckBlockTable(path, plan, record, error);
}

}  // namespace hovra::cli
