/*
 * Picks a reader for a grid file and puts it behind the HeightSource interface, so that the import
 * can ask for heights row by row whatever the format. OpenHeightSource reads up to the first MiB
 * and lets IdentifyOwnFormat name the format; it then hands the open handle to OpenOwnFormat, or
 * closes it and lets GtxSource or GdalSource open the path afresh. GTX and binary sources keep a
 * file handle and read on demand, while an ISG source holds its heights in memory. A failure on
 * the way gives null and a message, so a source that is returned is ready to read.
 */
#include "cli/import/height_source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "cli/common/file_extension.h"
#include "cli/import/byn_reader.h"
#include "cli/import/isg_reader.h"
#include "cli/import/ngs_reader.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"
#if defined(HOVRA_HAVE_GDAL)
#include "cli/raster/raster_source.h"
#endif

namespace hovra::cli {

namespace {

// Must not be read from until Open has succeeded, as Open supplies both the handle and the
// geometry that ReadHeights passes on. UnitText keeps its empty default because GTX heights are
// metres by definition.
class GtxSource final : public HeightSource {
 public:
  ~GtxSource() override {
    if (file_ >= 0) os::Close(file_);
  }
  bool Open(const std::string& path, std::string& error) {
    return OpenGtx(path, file_, geometry_, error);
  }
  const SourceGeometry& geometry() const override { return geometry_; }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    return ReadGtxHeights(file_, geometry_, row, firstColumn, count, heights);
  }
  bool IsNoData(float height) const override {
    // The marker is a float32 in the file as in kGtxNoData, so exact equality finds it; -88.8887
    // is still a height.
    return height == kGtxNoData || !std::isfinite(height);
  }

 private:
  os::Handle file_ = os::kNoHandle;
  SourceGeometry geometry_;
};

// NGS .bin and NRCan .byn: binary samples behind a header.
class BinarySource final : public HeightSource {
 public:
  // Takes over the handle: the destructor closes it, so the caller must not.
  BinarySource(os::Handle file, const BinaryGrid& grid) : file_(file), grid_(grid) {}
  ~BinarySource() override { os::Close(file_); }
  // A copy would hold the same handle and close it a second time.
  BinarySource(const BinarySource&) = delete;
  BinarySource& operator=(const BinarySource&) = delete;
  const SourceGeometry& geometry() const override { return grid_.geometry; }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    return ReadBinaryHeights(file_, grid_, row, firstColumn, count, heights);
  }
  bool IsNoData(float height) const override { return !std::isfinite(height); }

 private:
  os::Handle file_;
  BinaryGrid grid_;
};

// ISG: the text read whole, its heights held.
class IsgSource final : public HeightSource {
 public:
  explicit IsgSource(IsgGrid grid) : grid_(std::move(grid)) {}
  const SourceGeometry& geometry() const override { return grid_.geometry; }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    const SourceGeometry& g = grid_.geometry;
    // The sum is taken in 64 bits because firstColumn + count can pass 2147483647. On refusal
    // `heights` is left as it was.
    if (row < 0 || row >= g.rows || firstColumn < 0 || count < 0 ||
        static_cast<std::int64_t>(firstColumn) + count > g.columns) {
      return false;
    }
    // Rows lie one after another from the south: with 5 columns, row 2 and firstColumn 3 the copy
    // starts at index 2 * 5 + 3 = 13.
    const float* from = grid_.heights.data() +
                        static_cast<std::size_t>(row) * static_cast<std::size_t>(g.columns) +
                        static_cast<std::size_t>(firstColumn);
    std::copy(from, from + count, heights);
    return true;
  }
  // ReadRows has already stored the header's nodata value as NaN, so no marker is compared here.
  bool IsNoData(float height) const override { return !std::isfinite(height); }

 private:
  IsgGrid grid_;
};

// The formats read by the tool itself, told by their content (the NGS and
// BYN headers' counts against the file's length, ISG's begin_of_head line),
// then by the name's extension.
enum class OwnFormat { kNone, kGtx, kIsg, kNgs, kByn };

// How much of a file's beginning its format is told from: ISG comments
// before the header may be long.
constexpr std::uint64_t kProbeBytes = std::uint64_t{1} << 20;

// The order of the tests matters. A .gtx name wins outright, content comes next, and the names
// .bin and .byn come last, so that a file whose header fails the content test still reaches its
// format's decoder, and that decoder's message, instead of GDAL. `size` is the length of the whole
// file, not of `head`.
OwnFormat IdentifyOwnFormat(const std::string& path, const std::vector<unsigned char>& head,
                            std::uint64_t size) {
  if (HasExtension(path, ".gtx")) return OwnFormat::kGtx;
  if (LooksLikeNgs(head.data(), head.size(), size)) return OwnFormat::kNgs;
  if (LooksLikeByn(head.data(), head.size(), size)) return OwnFormat::kByn;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  if (LooksLikeIsg(text) || HasExtension(path, ".isg")) return OwnFormat::kIsg;
  if (HasExtension(path, ".bin")) return OwnFormat::kNgs;
  if (HasExtension(path, ".byn")) return OwnFormat::kByn;
  return OwnFormat::kNone;
}

// Owns `file` from the call on: each path either closes it or gives it to a BinarySource.
std::unique_ptr<HeightSource> OpenOwnFormat(OwnFormat format, const std::string& path,
                                            os::Handle file, std::uint64_t size,
                                            const std::vector<unsigned char>& head,
                                            std::string& error) {
  // Only for use while the handle is still open, since it closes it.
  const auto fail = [&](const std::string& why) -> std::unique_ptr<HeightSource> {
    error = path + ": " + why;
    os::Close(file);
    return nullptr;
  };
  BinaryGrid grid;
  std::string why;
  switch (format) {
    case OwnFormat::kNgs:
      // Checked before decoding, so that the decoder finds a full header in `head`. A head this
      // short means a file this short, as the probe is far longer than the header.
      if (head.size() < kNgsHeaderSize) return fail("shorter than an NGS header (44 bytes)");
      if (!DecodeNgsHeader(head.data(), size, grid, why)) return fail(why);
      return std::make_unique<BinarySource>(file, grid);
    case OwnFormat::kByn:
      if (head.size() < kBynHeaderSize) return fail("shorter than a BYN header (80 bytes)");
      if (!DecodeBynHeader(head.data(), size, grid, why)) return fail(why);
      return std::make_unique<BinarySource>(file, grid);
    case OwnFormat::kIsg: {
      // The whole text has to fit into one string; with a 32-bit size_t the limit is 2147483647
      // bytes.
      if (size > std::numeric_limits<std::size_t>::max() / 2) {
        return fail("too large to read in this process");
      }
      std::string text(static_cast<std::size_t>(size), '\0');
      // Read again from offset 0, as `head` may hold just the first MiB.
      if (!os::ReadFully(file, text.data(), text.size(), 0)) return fail("read failed");
      os::Close(file);
      IsgGrid isg;
      if (!ParseIsg(text, isg, why)) {
        // `fail` would close the handle a second time, so the message is built here.
        error = path + ": " + why;
        return nullptr;
      }
      return std::make_unique<IsgSource>(std::move(isg));
    }
    case OwnFormat::kGtx:
    case OwnFormat::kNone:
      break;
  }
  return fail("not a format of the tool's own");
}

#if defined(HOVRA_HAVE_GDAL)
class GdalSource final : public HeightSource {
 public:
  bool Open(const std::string& path, int band, bool bandChosen, std::string& error) {
    if (!raster_.Open(path, band, bandChosen, error)) return false;
    // A raster that GDAL opens may still lie outside what the import takes, so it is held to the
    // same geometry limits as a GTX grid.
    return CheckSourceGeometry(raster_.geometry(), path + " (" + raster_.format() + ")", error);
  }
  const SourceGeometry& geometry() const override { return raster_.geometry(); }
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                   float* heights) override {
    return raster_.ReadHeights(row, firstColumn, count, heights);
  }
  bool IsNoData(float height) const override { return raster_.IsNoData(height); }
  std::string ReadFailure() const override { return raster_.readFailure(); }
  std::string UnitText() const override { return raster_.unitText(); }

 private:
  RasterSource raster_;
};
#endif

}  // namespace

bool ReadsRasterFormats() {
#if defined(HOVRA_HAVE_GDAL)
  return true;
#else
  return false;
#endif
}

std::unique_ptr<HeightSource> OpenHeightSource(const std::string& path, int band,
                                               std::string& error, bool bandChosen) {
  static_cast<void>(bandChosen);  // only GDAL's rasters have several bands
  // The file's beginning tells the formats of the tool's own reading.
  OwnFormat format = OwnFormat::kNone;
  {
    const os::Handle file = os::OpenForReading(path.c_str());
    if (file < 0) {
      error = path + ": cannot be opened for reading: " + os::DescribeOpenFailure(path.c_str());
      return nullptr;
    }
    const std::int64_t length = os::FileSize(file);
    std::vector<unsigned char> head;
    if (length >= 0) {
      // A 5 MiB file gives a head of 1048576 bytes, a 300-byte file one of 300. `length` stays the
      // full size, which the header checks need.
      head.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(length), kProbeBytes)));
    }
    if (length < 0 || !os::ReadFully(file, head.data(), head.size(), 0)) {
      os::Close(file);
      error = path + ": read failed";
      return nullptr;
    }
    format = IdentifyOwnFormat(path, head, static_cast<std::uint64_t>(length));
    // GTX is left out because GtxSource opens the path itself.
    if (format != OwnFormat::kNone && format != OwnFormat::kGtx) {
      if (band != 1) {
        // OpenOwnFormat has not taken the handle over yet, so it is closed here.
        os::Close(file);
        error = path + ": the file has one band";
        return nullptr;
      }
      return OpenOwnFormat(format, path, file, static_cast<std::uint64_t>(length), head, error);
    }
    os::Close(file);
  }
  // Without GDAL, a file that no other format claims is tried as GTX too: it is read if it passes
  // the GTX checks, whatever its name, and otherwise refused with their message.
  if (format == OwnFormat::kGtx || !ReadsRasterFormats()) {
    if (band != 1) {
      error = path + ": a GTX file has one band";
      return nullptr;
    }
    auto gtx = std::make_unique<GtxSource>();
    if (!gtx->Open(path, error)) return nullptr;
    return gtx;
  }
#if defined(HOVRA_HAVE_GDAL)
  // The file was checked above to be a regular file, without blocking,
  // before GDAL opens it.
  auto raster = std::make_unique<GdalSource>();
  if (!raster->Open(path, band, bandChosen, error)) return nullptr;
  return raster;
#else
  return nullptr;
#endif
}

}  // namespace hovra::cli
