// The import of a raster through GDAL and the tool's own readers: arbitrary
// bytes under a name of one of the formats the import reads (GeoTIFF and
// Arc/Info ASCII grid through GDAL; GTX, ISG, NOAA NGS .bin and NRCan .byn
// through the tool's own readers, which also take them by their content
// under any of the names), imported whole or
// by a region, with or without a fill height, into a float grid file. GDAL
// reads the raster from /vsimem/; the tool's own files (the probe of the
// source, the staged output) are in memory too (memory_files.h). A run that
// takes longer than libFuzzer's -timeout is a finding, so a loop that a
// header makes long shows itself.
//
// Input: a format byte, an options byte (bit 0 a region, bit 1 a fill
// height, bits 2-3 the band minus 1), the region (four doubles) and the fill
// (a float) when present, then the file's bytes.
//
// Checked: an import that succeeds reports the geometry and length of the
// output it wrote, and every height in it is finite; one that fails says why
// and leaves no output; no file is left open.
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/import/grid_import.h"
#include "cli/raster/gdal_setup.h"
#include "fuzz_support.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/format/byte_order.h"
#include "input_reader.h"
#include "memory_files.h"

namespace {

using hovra::fuzz::Check;
using hovra::fuzz::InputReader;

// The extensions the input's format byte picks from, and the GDAL drivers
// kept: identifying a file among only these is what makes runs fast.
constexpr const char* kExtensions[] = {".tif", ".asc", ".isg", ".bin", ".byn", ".gtx"};
constexpr const char* kDrivers[] = {"GTiff", "AAIGrid", "ISG", "NGSGEOID", "BYN", "GTX"};

void KeepOnlyImportDrivers() {
  hovra::cli::UseGdal();
  std::string skip;
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    const char* name = GDALGetDriverShortName(GDALGetDriver(i));
    bool keep = false;
    for (const char* wanted : kDrivers) keep = keep || std::strcmp(name, wanted) == 0;
    if (!keep) skip.append(skip.empty() ? "" : " ").append(name);
  }
  // GDAL's own way to drop drivers: registering again removes those named.
  CPLSetConfigOption("GDAL_SKIP", skip.c_str());
  GDALAllRegister();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (KeepOnlyImportDrivers(), true);
  (void)ready;
  hovra::fuzz::ResetMemoryFiles();
  hovra::fuzz::MakeMemoryDirectory("/vsimem");
  InputReader in(data, size);
  const std::uint8_t format = in.Byte();
  const std::uint8_t options = in.Byte();
  hovra::cli::ImportRequest request;
  request.source = std::string("/vsimem/in") + kExtensions[format % 6];
  request.output = std::string(hovra::fuzz::kMemoryRoot) + "out.grd";
  request.band = 1 + (options >> 2) % 4;
  if (options & 1) {
    hovra::cli::Region region;
    region.west = in.F64();
    region.south = in.F64();
    region.east = in.F64();
    region.north = in.F64();
    request.region = region;
  }
  if (options & 2) {
    const std::uint32_t bits = in.U32();
    float fill;
    std::memcpy(&fill, &bits, sizeof fill);
    request.fill = fill;
  }
  const std::vector<unsigned char> bytes = in.Rest();
  // GDAL reads its copy; the tool's probe of the source sees the same bytes.
  VSILFILE* file = VSIFileFromMemBuffer(request.source.c_str(), const_cast<GByte*>(bytes.data()),
                                        static_cast<vsi_l_offset>(bytes.size()), FALSE);
  Check(file != nullptr, "/vsimem/ takes the file");
  VSIFCloseL(file);
  hovra::fuzz::WriteMemoryFile(request.source, bytes);

  hovra::cli::ImportReport report;
  std::string error;
  const bool imported = hovra::cli::ImportGrid(request, report, error);
  VSIUnlink(request.source.c_str());
  std::vector<unsigned char> out;
  const bool written = hovra::fuzz::ReadMemoryFile(request.output, out);
  if (!imported) {
    Check(!error.empty(), "a failed import says why");
    Check(!written, "a failed import leaves no output");
  } else {
    Check(written && out.size() == report.bytes, "the output has the length reported");
    const ::GridHeader& h = report.header;
    Check(h.columnCount >= 1 && h.rowCount >= 1, "the output has nodes");
    const std::vector<unsigned char> prefix = hovra::conversion::FloatGridPrefix(h);
    Check(out.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), out.begin()),
          "the output starts with the prefix of the geometry reported");
    for (std::size_t at = prefix.size(); at + 4 <= out.size(); at += 4) {
      Check(std::isfinite(hovra::LoadF32(out.data() + at)), "every stored height is finite");
    }
  }
  Check(hovra::fuzz::OpenMemoryHandles() == 0, "no file is left open");
  return 0;
}
