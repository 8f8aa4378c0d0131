// A library directory of grid files with arbitrary names and bytes is
// catalogued, changed under the library's feet, and looked up at arbitrary
// positions: raw doubles, special values (NaN, infinities, the range limits)
// and positions on and just beside the edges of the catalogued grids.
//
// Input: a file count (byte, mod 8); per file a name selector (byte: a known
// name, or a run of arbitrary bytes), a length (u16; 0xFFFF makes a directory
// of that name) and the bytes. Then operations, a selector byte each, until
// the input ends.
//
// Checked after every call: results, kinds and marks agree with the table;
// the built-in model answers within its own extremes. At the end: the files
// hold exactly what the fuzzer left in them, and no descriptor is left open.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/format/grid_format.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "input_reader.h"
#include "special_coordinates.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace {

using hovra::BuiltInModel;
using hovra::GridTable;
using hovra::fuzz::Check;
using hovra::fuzz::InputReader;
using hovra::fuzz::kSpecialCoordinateCount;
using hovra::fuzz::kSpecialCoordinates;

constexpr const char* kNames[] = {"G03U0001.G1",  "G99U0001.G1", "g03u0001.g1",    "G93P0001.G1",
                                  "G03H0001.G1",  "G99A0001.G1", "G03A0001.G1",    "G12U0001.G1",
                                  "area.g1",      "GEOID.G1",    "grid.g1",        "gridfile.pm1",
                                  "GRIDFILE.PM1", "a.g1",        "G03U00011234.G1"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::string TakeName(InputReader& in) {
  const std::uint8_t selector = in.Byte();
  if (selector < 0xC0) return kNames[selector % kNameCount];
  std::vector<unsigned char> bytes = in.Bytes(1 + (selector & 0x1F));
  std::string name;
  for (unsigned char b : bytes) name += (b == '/' || b == '\0') ? '_' : static_cast<char>(b);
  if (name.empty() || name == "." || name == "..") name = "_";
  return name;
}

// A coordinate on or beside one edge of a catalogued record: its origin or
// far edge, a node, or the nearest doubles around them (which round onto the
// float edge that the coverage test sees).
double EdgeCoordinate(const hovra::CatalogueRecord& record, bool lonAxis, std::uint8_t code) {
  const double origin = lonAxis ? record.header.lonOrigin : record.header.latOrigin;
  const double extent = lonAxis ? record.lonExtent : record.latExtent;
  const double spacing = lonAxis ? record.header.lonSpacing : record.header.latSpacing;
  double x = origin;
  switch ((code >> 4) % 4) {
    case 0:
      x = origin;
      break;
    case 1:
      x = origin + extent;
      break;
    case 2:
      x = origin + static_cast<double>(code & 0x0F) * spacing;
      break;
    case 3:
      x = origin + extent - static_cast<double>(code & 0x0F) * spacing;
      break;
  }
  switch (code & 0x03) {
    case 1:
      x = std::nextafter(x, -INFINITY);
      break;
    case 2:
      x = std::nextafter(x, INFINITY);
      break;
    case 3:
      x = std::nextafter(static_cast<double>(static_cast<float>(x)), -INFINITY);
      break;
    default:
      break;
  }
  if (lonAxis && x > 180.0) x -= 360.0;  // also reached from the other side
  return x;
}

// One run: the table and model under test and what the directory must hold.
struct Run {
  GridTable table;
  BuiltInModel model;
  std::string dir = hovra::fuzz::ScratchDir();
  std::map<std::string, std::vector<unsigned char>> files;  // as the fuzzer left them
  std::vector<std::string> names;                           // every name it made

  void Lookup(double lon, double lat) {
    double height = -1.0;
    unsigned char kind = 0xEE;
    const std::int32_t slot =
        hovra::GetDirGeoHt(table, model, dir.c_str(), lon, lat, &height, &kind);
    const bool inRange = std::fabs(lon) <= 360.0 && std::fabs(lat) <= 90.0;
    if (slot < 0) {
      Check(slot == -1 && !inRange, "a position in range is refused");
      Check(height == 0.0 && kind == 0xEE, "a refused position writes only the zero height");
      return;
    }
    Check(inRange, "a position out of range is answered");
    Check(slot < hovra::kTableSlots, "the slot lies in the table");
    const hovra::CatalogueRecord& record = table.slots[slot];
    Check(record.used == 1 && kind == record.kind, "the answering slot is marked, its kind given");
    if (record.kind == hovra::kKindGridFile) {
      Check(height != static_cast<double>(hovra::kNoValue), "a grid answers only with a value");
    } else {
      Check(slot == table.builtInIndex, "the built-in model answers from its slot");
      Check(height >= -121.0 && height <= 76.0, "the built-in model stays within its nodes");
    }
  }

  // Truncates, removes, rewrites or replaces by a directory one of the files.
  void Change(InputReader& in) {
    if (names.empty()) return;
    const std::string name = names[in.Byte() % names.size()];
    const std::string path = dir + name;
    const std::uint8_t action = in.Byte();
    std::error_code error;
    auto it = files.find(name);
    switch (action % 4) {
      case 0:
        if (it != files.end()) {
          it->second.resize(in.U16() % (it->second.size() + 1));
          hovra::test::WriteBytes(path, it->second);
        }
        break;
      case 1:
        std::filesystem::remove_all(path, error);
        files.erase(name);
        break;
      case 2:
        std::filesystem::remove_all(path, error);
        files.erase(name);
        std::filesystem::create_directory(path, error);
        break;
      case 3: {
        std::filesystem::remove_all(path, error);
        files[name] = in.Bytes(in.U16() % 1024);
        hovra::test::WriteBytes(path, files[name]);
        break;
      }
    }
  }

  // Table queries with a guard behind each output.
  void Query(InputReader& in) {
    const std::int32_t slot = in.Byte() % 2 ? in.I32() : static_cast<std::int32_t>(in.Byte()) - 8;
    unsigned char record[hovra::kGridFileRecordSize + 16];
    char name[hovra::kNameSize + 16];
    std::memset(record, 0xA5, sizeof record);
    std::memset(name, 0xA5, sizeof name);
    const std::int32_t copied = hovra::GetGridFileTbl(table, slot, record);
    const std::int32_t used = hovra::GetUsedFiles(table, slot, name, record);
    const bool inTable = slot >= 0 && slot < hovra::kTableSlots;
    Check(inTable || (copied == 0 && used == 0), "slots outside the table give nothing");
    if (inTable) {
      Check(copied == (table.slots[slot].kind != hovra::kKindEmpty), "GetGridFileTbl's result");
      Check(used == (table.slots[slot].used == 1), "GetUsedFiles's result");
    }
    for (std::size_t i = hovra::kGridFileRecordSize; i < sizeof record; ++i) {
      Check(record[i] == 0xA5, "a record copy stays within 119 bytes");
    }
    for (std::size_t i = hovra::kNameSize; i < sizeof name; ++i) {
      Check(static_cast<unsigned char>(name[i]) == 0xA5, "a name copy stays within 13 bytes");
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hovra::fuzz::ClearScratchDir();
  const int freeBefore = hovra::fuzz::LowestFreeDescriptor();
  InputReader in(data, size);
  Run run;

  const int fileCount = in.Byte() % 8;
  for (int i = 0; i < fileCount; ++i) {
    const std::string name = TakeName(in);
    const std::uint16_t length = in.U16();
    std::error_code error;
    std::filesystem::remove_all(run.dir + name, error);
    run.files.erase(name);
    run.names.push_back(name);
    if (length == 0xFFFF) {
      std::filesystem::create_directory(run.dir + name, error);
    } else {
      run.files[name] = in.Bytes(length);
      hovra::test::WriteBytes(run.dir + name, run.files[name]);
    }
  }

  hovra::InitNew(run.table, run.model, run.dir.c_str());
  while (!in.Empty()) {
    switch (in.Byte() % 7) {
      case 0: {
        const double lon = in.F64();
        run.Lookup(lon, in.F64());
        break;
      }
      case 1: {
        const double lon = kSpecialCoordinates[in.Byte() % kSpecialCoordinateCount];
        run.Lookup(lon, kSpecialCoordinates[in.Byte() % kSpecialCoordinateCount]);
        break;
      }
      case 2:
      case 3: {
        const hovra::CatalogueRecord& record = run.table.slots[in.Byte() % hovra::kTableSlots];
        const double lon = EdgeCoordinate(record, true, in.Byte());
        run.Lookup(lon, EdgeCoordinate(record, false, in.Byte()));
        break;
      }
      case 4:
        run.Change(in);
        break;
      case 5:
        switch (in.Byte() % 3) {
          case 0:
            hovra::InitNew(run.table, run.model, run.dir.c_str());
            break;
          case 1:
            hovra::ClearSlotZero(run.table);
            break;
          case 2:
            hovra::ClearUsedFiles(run.table);
            break;
        }
        break;
      case 6:
        run.Query(in);
        break;
    }
  }

  Check(hovra::test::SnapshotFiles(run.dir) == run.files,
        "files are exactly as the fuzzer left them");
  Check(hovra::fuzz::LowestFreeDescriptor() == freeBefore, "no descriptor is left open");
  return 0;
}
