/*
 * Turns shifted chunks into the output file and collects what GDAL reports on the way. A DemOutput
 * comes first, since its constructor installs the error handler; then CreateDemOutput, WriteChunk
 * for each chunk in layout order, and FinishDemOutput, all on one thread, because GDAL keeps its
 * handler stack per thread. A failed write ends WriteChunk at once, while warnings only gather in
 * `trouble` and decide the outcome in FinishDemOutput.
 */
#include "cli/dem/chunk_write.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/raster/gdal_setup.h"

namespace hovra::cli {

namespace {

GDALDatasetH Handle(const GdalDataset& dataset) { return static_cast<GDALDatasetH>(dataset.get()); }

// Keeps the first message of warning level or above that arrives while a Writing object lives;
// debug messages and those of other calls are dropped. An empty message is replaced by a text,
// because an empty `first` means that nothing went wrong.
void CPL_STDCALL RecordTrouble(CPLErr level, CPLErrorNum, const char* message) {
  auto* trouble = static_cast<GdalTrouble*>(CPLGetErrorHandlerUserData());
  if (level < CE_Warning || !trouble->writing || !trouble->first.empty()) return;
  trouble->first = message != nullptr && message[0] != '\0' ? message : "a GDAL error";
}

// Marks the calls that write.
class Writing {
 public:
  // The flag is cleared by the destructor, so early returns clear it too. It is a flag and not a
  // count: a nested Writing would clear it for the outer one.
  explicit Writing(GdalTrouble& trouble) : trouble_(trouble) { trouble_.writing = true; }
  ~Writing() { trouble_.writing = false; }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  GdalTrouble& trouble_;
};

// Used both to create the band and to describe the buffer in WriteChunk, so the chunk's
// `valueSize` must agree with it: 8 for Float64, 4 for Float32.
GDALDataType TypeOf(const OutputPlan& plan) {
  return plan.doubleOutput ? GDT_Float64 : GDT_Float32;
}

// The list is allocated by GDAL's string functions and must be freed by CSLDestroy, not by delete.
struct OptionsDeleter {
  void operator()(char** options) const { CSLDestroy(options); }
};
using Options = std::unique_ptr<char*, OptionsDeleter>;

// Splits each pair at its first '=', so "A=B=C" gives the name A and the value "B=C".
// CSLSetNameValue may move the list, hence the assignment back. No pairs leave a null list, which
// GDAL takes as no options.
Options OptionList(const std::vector<std::string>& pairs) {
  char** options = nullptr;
  for (const std::string& pair : pairs) {
    const std::size_t equals = pair.find('=');
    options =
        CSLSetNameValue(options, pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
  }
  return Options(options);
}

// Files GDAL wrote beside `path` (a world file, a header): any other file
// whose name starts with `path`'s own without its extension. Removed; true
// when there was one.
bool RemoveSidecars(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path own(path);
  // The dot ends the stem: for "out.tif", "out." matches "out.tfw" and "out.tif.aux.xml" but not
  // "out2.tif".
  const std::string stem = own.stem().string() + ".";
  std::error_code failed;
  const fs::path directory = own.has_parent_path() ? own.parent_path() : fs::path(".");
  bool found = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0 || name == own.filename().string()) continue;
    fs::remove(entry.path(), failed);
    found = true;
  }
  return found;
}

// Hands the blocks that `chunk` completes to the format. Chunks come in
// rows from the top, left to right within a row: after `chunk`, every line
// above it is written, and its own lines up to its right edge. So the rows
// of blocks that end within its lines (or at the raster's last line) are
// complete up to its right edge, and every row above them entirely.
bool FlushCompleteBlocks(const DemChunk& chunk, DemOutput& out, std::string& error) {
  const std::int64_t bottom = chunk.line + chunk.lines;
  const std::int64_t right = chunk.column + chunk.width;
  const std::int64_t rows = bottom >= out.height
                                ? (out.height + out.blockLines - 1) / out.blockLines
                                : bottom / out.blockLines;
  const std::int64_t across = (out.width + out.blockWidth - 1) / out.blockWidth;
  const std::int64_t columns = right >= out.width ? across : right / out.blockWidth;
  if (rows <= out.flushedRows) return true;  // no row of blocks ends in this row of chunks
  GDALRasterBand* band = GDALRasterBand::FromHandle(static_cast<GDALRasterBandH>(out.band));
  for (std::int64_t y = out.flushedRows; y < rows; ++y) {
    for (std::int64_t x = out.flushedColumns; x < columns; ++x) {
      if (band->FlushBlock(static_cast<int>(x), static_cast<int>(y)) != CE_None) {
        error = GdalMessage("writing failed");
        return false;
      }
    }
  }
  // The next chunk of this row goes on from here. Only at the right edge are the rows counted as
  // done and the column reset for the next row of chunks.
  out.flushedColumns = columns;
  if (columns == across) {
    out.flushedRows = rows;
    out.flushedColumns = 0;
  }
  return true;
}

}  // namespace

DemOutput::DemOutput() { CPLPushErrorHandlerEx(RecordTrouble, &trouble); }

// The dataset is closed before the handler is popped, so that messages from closing still reach
// `trouble`, which must outlive the handler.
DemOutput::~DemOutput() {
  {
    Writing w(trouble);
    dataset.reset();
  }
  CPLPopErrorHandler();
}

bool CreateDemOutput(const OutputPlan& plan, const DemInput& in, DemOutput& out,
                     std::string& error) {
  Writing w(out.trouble);
  GDALDriverH driver = GDALGetDriverByName(plan.written->driver);
  const Options options = OptionList(plan.options);
  out.dataset.reset(driver == nullptr ? nullptr
                                      : GDALCreate(driver, plan.path.c_str(), in.width, in.height,
                                                   1, TypeOf(plan), options.get()));
  if (out.dataset == nullptr) {
    error = GdalMessage("GDAL cannot create it");
    return false;
  }
  double t[6];
  std::copy(in.transform.begin(), in.transform.end(), t);
  // The results of this and the setters below are not looked at; a warning or error they raise
  // lands in `trouble` and fails the conversion in FinishDemOutput.
  GDALSetGeoTransform(Handle(out.dataset), t);
  if (!plan.wkt.empty()) GDALSetProjection(Handle(out.dataset), plan.wkt.c_str());
  GDALRasterBandH band = GDALGetRasterBand(Handle(out.dataset), 1);
  out.band = band;
  out.width = in.width;
  out.height = in.height;
  int blockWidth = 0, blockLines = 0;
  GDALGetBlockSize(band, &blockWidth, &blockLines);
  // A block may be larger than the raster: 512 pixels on 300 columns becomes 300, which still
  // gives one block across. The lower bound of 1 keeps the divisions in FlushCompleteBlocks
  // defined.
  out.blockWidth = std::clamp<std::int64_t>(blockWidth, 1, std::max<std::int64_t>(in.width, 1));
  out.blockLines = std::clamp<std::int64_t>(blockLines, 1, std::max<std::int64_t>(in.height, 1));
  StartRecord(plan, out.width, out.height, out.blockWidth, out.blockLines, plan.noData, out.record);
  if (plan.hasNoData) GDALSetRasterNoDataValue(band, plan.noData);
  if (!plan.unit.empty()) GDALSetRasterUnitType(band, plan.unit.c_str());
  if (!plan.description.empty()) GDALSetDescription(band, plan.description.c_str());
  return true;
}

bool WriteChunk(const OutputPlan& plan, const DemChunk& chunk, DemOutput& out, std::string& error) {
  // Recorded from the same bytes that GDAL is given next, whatever the format then makes of them.
  RecordChunk(chunk, chunk.heights, out.record);
  Writing w(out.trouble);
  const int width = static_cast<int>(chunk.width), lines = static_cast<int>(chunk.lines);
  if (GDALRasterIO(static_cast<GDALRasterBandH>(out.band), GF_Write, static_cast<int>(chunk.column),
                   static_cast<int>(chunk.line), width, lines,
                   // GDAL takes a write's buffer as void*, and only reads it.
                   const_cast<unsigned char*>(chunk.heights.data()), width, lines, TypeOf(plan), 0,
                   0) != CE_None) {
    error = GdalMessage("writing failed");
    return false;
  }
  return FlushCompleteBlocks(chunk, out, error);
}

bool FinishDemOutput(const OutputPlan& plan, const std::string& grids, const char* interpolation,
                     bool noDataMet, const std::string& output, int threads, DemOutput& out,
                     std::string& error) {
  {
    Writing w(out.trouble);
    GDALDatasetH dataset = Handle(out.dataset);
    // Whether a no-data value is needed is known only once all chunks are shifted, so an
    // undeclared one is set here, just before the close.
    if (!plan.hasNoData && noDataMet) {
      GDALSetRasterNoDataValue(static_cast<GDALRasterBandH>(out.band), plan.noData);
    }
    if (plan.format->keepsMetadata) {
      for (const auto& [name, value] : plan.metadata) {
        GDALSetMetadataItem(dataset, name.c_str(), value.c_str(), nullptr);
      }
      GDALSetMetadataItem(dataset, "HOVRA_HEIGHTS", plan.heights.c_str(), nullptr);
      GDALSetMetadataItem(dataset, "HOVRA_GEOID_GRIDS", grids.c_str(), nullptr);
      GDALSetMetadataItem(dataset, "HOVRA_INTERPOLATION", interpolation, nullptr);
    }
    // Closing writes what GDAL still holds; its trouble counts as well.
    out.dataset.reset();
  }
  bool good = out.trouble.first.empty();
  // The formats differ when the wanted one can only be written by copy. The planned file was
  // closed above, so it is complete when it is opened again as the copy's source.
  if (good && plan.format != plan.written) {
    Writing w(out.trouble);
    GdalDataset source = OpenGdalForReading(plan.path, threads);
    GDALDriverH driver = GDALGetDriverByName(plan.format->driver);
    const Options options = OptionList(plan.copyOptions);
    // FALSE lets the driver adapt what it cannot hold exactly; a warning it gives about that is
    // caught by `trouble` and refused below.
    GdalDataset copy(source == nullptr || driver == nullptr
                         ? nullptr
                         : GDALCreateCopy(driver, output.c_str(), Handle(source), FALSE,
                                          options.get(), nullptr, nullptr));
    if (copy == nullptr) {
      error = GdalMessage(std::string("GDAL cannot write it as ") + plan.format->driver);
      good = false;
    }
    copy.reset();
  }
  // Looked at again because the copy and its close may have added trouble since the first look.
  if (good && !out.trouble.first.empty()) good = false;
  if (!good && error.empty()) error = "GDAL: " + out.trouble.first;
  // The single | runs both calls; with || a file found beside `output` would leave those beside
  // `plan.path` in place.
  const bool sidecars = RemoveSidecars(output) | RemoveSidecars(plan.path);
  if (good && sidecars) {
    error = std::string("the ") + plan.format->driver +
            " format wrote a second file beside it with these options; nothing is written";
    good = false;
  }
  return good;
}

}  // namespace hovra::cli
