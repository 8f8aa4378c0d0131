// A float source grid with arbitrary bytes driven through the compressor's
// calls in arbitrary order with arbitrary arguments, some of them complete
// conversions. Outputs go to a file, to a device that is always full, to a
// directory, to a missing directory's file or to the source itself. Every
// file is in memory (memory_files.h): nothing of the machine's file system or
// current directory takes part, and a run costs no system call.
//
// Input: the source's length (u16) and bytes, then operations, a selector
// byte each, until the input ends. Handles given back to the library are ones
// it returned for that purpose, or ones never open: a host that hands the
// output's handle to DisableTrnFile closes its own output.
//
// Checked: a complete conversion whose calls all succeeded holds the zoned
// layout, every cell its conversion, and ProcessIntTable gave -1 for exactly
// the cells it had to hold; every node it can hold reads back within one cell
// unit of its source height; the source is never written; no scratch file outlives
// CloseAGridFile; once the host has closed what it was given, no descriptor
// is left open.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "input_reader.h"
#include "memory_files.h"
#include "support/conversion.h"

namespace {

using hovra::fuzz::Check;
using hovra::fuzz::InputReader;

constexpr const char* kFullDevice = "/dev/full";
// Cells of the largest source a complete conversion is run on: enough for
// every zone division up to 12 x 12 to have cells in each zone, small enough
// for thousands of runs a second.
constexpr std::int64_t kLargestConversion = 4096;

struct Run {
  hovra::test::CoreCompressor api;
  std::string dir = hovra::fuzz::kMemoryRoot;
  std::string sourcePath = dir + "source.grd";
  std::string outputPath = dir + "out.g1";
  std::vector<unsigned char> source;
  bool sourceRewritten = false;  // the host made the source path an output
  bool sourceEnabled = false;    // the enabled source is the source path
  std::set<int> sources;         // open handles EnableTrnFile gave
  std::set<int> outputs;         // open handles NewAGridFile gave

  const char* Path(std::uint8_t selector) {
    switch (selector % 6) {
      case 0:
        return sourcePath.c_str();
      case 1:
        return outputPath.c_str();
      case 2:
        return dir.c_str();  // a directory
      case 3:
        return "/nonexistent-hovra-dir/x.g1";
      case 4:
        return kFullDevice;
      default:
        return nullptr;
    }
  }

  static std::int32_t Count(InputReader& in) {
    const std::uint8_t kind = in.Byte();
    return kind % 2 ? in.I32() : static_cast<std::int32_t>(kind >> 1) % 10 - 1;
  }

  std::int32_t Handle(InputReader& in, const std::set<int>& open, std::int32_t current) {
    const std::uint8_t kind = in.Byte();
    if (kind % 3 == 0 || open.empty()) return kind % 2 ? -1 : current;
    if (kind % 3 == 1) return current;
    auto it = open.begin();
    std::advance(it, static_cast<long>(in.Byte() % open.size()));
    return *it;
  }

  void Enable(const char* path) {
    const std::int32_t h = api.EnableTrnFile(path);
    sourceEnabled = h >= 0 && path == sourcePath.c_str();
    if (h >= 0) sources.insert(h);
  }

  void Disable(std::int32_t h) {
    if (api.DisableTrnFile(h) == 0) sources.erase(h);
    sourceEnabled = false;
  }

  void New(const char* path) {
    const bool isSource = path == sourcePath.c_str();
    const std::int32_t h = api.NewAGridFile(path);
    Check(!(h >= 0 && isSource && sourceEnabled), "the enabled source is never an output");
    if (h >= 0) outputs.insert(h);
    if (h >= 0 && isSource) sourceRewritten = true;
  }

  void Close(std::int32_t h) {
    if (api.CloseAGridFile(h) == 0) outputs.erase(h);
  }

  // A complete conversion of the source into the output file, n x n zones.
  void Convert(std::int32_t n) {
    std::vector<unsigned char> bytes;
    hovra::fuzz::ReadMemoryFile(sourcePath, bytes);
    if (bytes.size() < 96) return;
    const std::int64_t c = hovra::LoadI32(bytes.data() + 64);
    const std::int64_t r = hovra::LoadI32(bytes.data() + 68);
    if (c < 1 || r < 1 || (c + 1) * r > kLargestConversion) return;
    cells.clear();
    Enable(sourcePath.c_str());
    const std::int32_t sourceHandle = api.state.source;
    std::int32_t rows = 0, cols = 0;
    api.SetIntvl(n);
    bool ok = sourceHandle >= 0;
    for (std::int32_t z = 0; z < n * n; ++z) ok = api.CheckZone(n, z) == 1 && ok;
    New(outputPath.c_str());
    const std::int32_t outputHandle = api.state.output;
    if (outputHandle >= 0) {
      api.SecondPhaseWrite(n * n, n, &rows, &cols);
      for (std::int32_t z = 0; z < n * n; ++z) ok = api.WriteZoneTable(z, n) == 4 && ok;
      ok = api.ThirdPhaseWrite(&rows, &cols) == 4 && ok;
      for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t col = 0; col <= cols; ++col) {
          const std::int32_t result = api.ProcessIntTable(col, row);
          ok = (result == 2 || result == -1) && ok;
          cells.push_back(result);
        }
      }
      Close(outputHandle);
    }
    Disable(sourceHandle);
    // A source that holds every cell: a -1 can only be a held cell.
    const bool whole = bytes.size() >= hovra::PrefixLength(static_cast<std::int32_t>(c)) +
                                           4 * static_cast<std::uint64_t>((c + 1) * r);
    if (ok && whole && outputHandle >= 0) CheckConversion(bytes, n, cells);
  }

  std::vector<std::int32_t> cells;  // ProcessIntTable's results of the last conversion

  void CheckConversion(const std::vector<unsigned char>& src, std::int32_t n,
                       const std::vector<std::int32_t>& results) {
    const std::int32_t c = hovra::LoadI32(src.data() + 64);
    const std::int32_t r = hovra::LoadI32(src.data() + 68);
    const std::uint64_t prefix = hovra::PrefixLength(c);
    const std::int32_t zones = n * n;
    std::vector<unsigned char> out;
    hovra::fuzz::ReadMemoryFile(outputPath, out);
    Check(out.size() == prefix + 8 + 4 * static_cast<std::uint64_t>(zones) +
                            2 * static_cast<std::uint64_t>(c + 1) * static_cast<std::uint64_t>(r),
          "a complete conversion has the zoned layout's length");
    Check(std::equal(out.begin(), out.begin() + static_cast<long>(prefix), src.begin()),
          "the prefix is copied");
    Check(hovra::LoadI32(out.data() + prefix) == zones, "the zone count follows the prefix");
    // Every write went to memory: -1 says exactly that the cell was held.
    for (std::int32_t row = 0; row < r; ++row) {
      for (std::int32_t col = 0; col <= c; ++col) {
        const std::int32_t zone = hovra::GetZoneIdx(zones, c, r, col, row);
        const float base = hovra::LoadF32(out.data() + hovra::ZoneBaseOffset(c, zone));
        const float v = hovra::LoadF32(src.data() + prefix + 4 * hovra::CellIndex(c, col, row));
        bool held = false;
        const std::int16_t code = hovra::ConvertCell(v, base, held);
        Check(code == hovra::LoadI16(out.data() + hovra::ZonedCellOffset(c, zones, col, row)),
              "a cell holds its conversion");
        Check(results[static_cast<std::size_t>(row) * (c + 1) + col] == (held ? -1 : 2),
              "ProcessIntTable gives -1 exactly for a cell it holds");
      }
    }
    for (std::int32_t row = 0; row < r; ++row) {
      for (std::int32_t col = 0; col < c; ++col) {
        const std::int32_t zone = hovra::GetZoneIdx(zones, c, r, col, row);
        const float base = hovra::LoadF32(out.data() + hovra::ZoneBaseOffset(c, zone));
        const float v = hovra::LoadF32(src.data() + prefix + 4 * hovra::CellIndex(c, col, row));
        const std::int16_t cell =
            hovra::LoadI16(out.data() + hovra::ZonedCellOffset(c, zones, col, row));
        Check(cell != hovra::kNoValueCode, "no converted cell reads as missing");
        if (!std::isfinite(base) || !std::isfinite(v)) continue;
        const float height = hovra::DecodeZonedNode(base, cell);
        if (std::fabs(v) < 1e-10f) {
          Check(height == base, "a height below 1e-10 reads as its zone's base");
        } else if (std::fabs(static_cast<double>(v) - static_cast<double>(base)) < 3.2766) {
          const double scale = std::fmax(std::fabs(v), std::fabs(base));
          Check(std::fabs(static_cast<double>(height) - static_cast<double>(v)) <=
                    1.001e-4 + 2.0 * FLT_EPSILON * scale,
                "a node reads back within one cell unit");
        }
      }
    }
  }

  void Operate(InputReader& in) {
    std::int32_t rows = 0, cols = 0;
    switch (in.Byte() % 13) {
      case 0:
        Enable(Path(in.Byte()));
        break;
      case 1:
        Disable(Handle(in, sources, api.state.source));
        break;
      case 2:
        Check(api.GetUnitCnt(Path(in.Byte())) >= 0, "a cell count is never negative");
        break;
      case 3:
        api.GetIntvl(in.Byte() % 2 ? &rows : nullptr, &cols);
        break;
      case 4:
        api.SetIntvl(Count(in));
        break;
      case 5: {
        const std::int32_t n = Count(in);
        api.CheckZone(n, Count(in));
        break;
      }
      case 6:
        New(Path(in.Byte()));
        break;
      case 7: {
        const std::int32_t zones = Count(in);
        api.SecondPhaseWrite(zones, Count(in), &rows, &cols);
        break;
      }
      case 8: {
        const std::int32_t zone = Count(in);
        const std::int32_t result = api.WriteZoneTable(zone, Count(in));
        Check(result == 4 || result == -1, "a zone table entry writes 4 bytes or fails");
        break;
      }
      case 9:
        api.ThirdPhaseWrite(&rows, in.Byte() % 2 ? &cols : nullptr);
        break;
      case 10: {
        const std::int32_t col = Count(in);
        const std::int32_t result = api.ProcessIntTable(col, Count(in));
        Check(result == 2 || result == -1, "a cell writes 2 bytes or fails");
        break;
      }
      case 11:
        Close(Handle(in, outputs, api.state.output));
        break;
      case 12:
        Convert(1 + in.Byte() % 12);
        break;
    }
  }
};

bool HasScratchFile(const std::string& dir) {
  const std::vector<std::string> names = hovra::fuzz::MemoryDirectoryEntries(dir);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hovra::fuzz::ResetMemoryFiles(kFullDevice);
  InputReader in(data, size);
  Run run;
  run.source = in.Bytes(in.U16());
  hovra::fuzz::WriteMemoryFile(run.sourcePath, run.source);

  while (!in.Empty()) run.Operate(in);

  if (!run.sourceRewritten) {
    std::vector<unsigned char> now;
    Check(hovra::fuzz::ReadMemoryFile(run.sourcePath, now) && now == run.source,
          "the source is never written");
  }
  // The host closes what it was given; the library then holds nothing open.
  run.Close(run.api.state.output);
  Check(!HasScratchFile(run.dir), "no scratch file outlives CloseAGridFile");
  for (int h : run.sources) hovra::fuzz::CloseMemoryHandle(h);
  for (int h : run.outputs) hovra::fuzz::CloseMemoryHandle(h);
  Check(hovra::fuzz::OpenMemoryHandles() == 0, "no descriptor is left open");
  return 0;
}
