// hovra_engine.h -- in-process batch engine of the hovra32 geoid-height library
//
// A C++ interface for hosts with many positions. A GeoidEngine catalogues one
// grid directory exactly as hovra_init_new catalogues the library's own (the
// same five passes in the same order, the same built-in record behind the
// grids, the same descriptions from "gridfile.pm1"), and answers every
// position bit for bit as GetDirGeoHt would over that table: the same height,
// the same answering slot, the same kind.
//
// Unlike GetDirGeoHt, which opens the grid file on every call, the engine
// reads each catalogued grid file once, when it is made, and answers from
// memory for its whole life. A grid file changed or removed afterwards is
// not seen; make a new engine to see the directory as it then is. A grid
// file that cannot be opened or read when the engine is made answers nothing,
// as a file GetDirGeoHt cannot open: the built-in model answers in its area.
//
// Memory: the engine holds 4 bytes for each node whose cell a grid file
// holds, never more than the header's columns x rows nodes, whatever counts
// the header claims (a file shorter than its header is held as far as it
// goes), and a coverage index of a few hundred kilobytes at most.
//
// Speed: the coverage search takes constant time however many grids there
// are (an index built with the engine gives the same first covering grid as
// GetDirGeoHt's walk over the table), and LookupBatch and LookupColumns run
// several positions at once through the same IEEE operations in the same
// order, on the widest instruction set the processor has (BatchInstructionSet
// tells which); positions on the rare paths (missing nodes, the built-in
// model, out of range) take the one-position lookup. Answers do not depend
// on the path.
//
// Threads: every lookup is const and keeps nothing between calls, so any
// number of threads may look up through one engine at once. An engine owns
// no process-wide state: several engines, over the same or other
// directories, coexist with each other and with the exported C functions.
//
// Interpolation: an engine interpolates inside a grid in one of three ways,
// chosen when it is made. The default, kQuadratic, is GetDirGeoHt's window
// and gives its answers bit for bit; kBilinear and kBicubic answer other
// questions (PROJ's vgridshift, a smooth surface) and so differ from
// GetDirGeoHt between nodes. Coverage, the built-in model's part and the
// answering slot follow the same rules for all three.
//
// Units: longitudes and latitudes in decimal degrees, heights in metres above
// the ellipsoid. Nothing is logged; lookups never throw.
#ifndef HOVRA_ENGINE_H
#define HOVRA_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hovra32.h"

namespace hovra {

namespace engine_testing {
struct Access;  // for the engine's own tests
}

// One position to look up.
struct EnginePosition {
  double lon = 0.0;  // degrees, -360 ... 360
  double lat = 0.0;  // degrees, -90 ... 90
};

// What GetDirGeoHt would have given for one position.
struct EngineAnswer {
  double height = 0.0;                    // metres; 0.0 for a position out of range
  std::int32_t slot = -1;                 // answering slot, or -1 for a position out of range
  unsigned char kind = HOVRA_KIND_EMPTY;  // HOVRA_KIND_GRID or _BUILT_IN; _EMPTY
                                          // for a position out of range
};

// A directory entry that a discovery pattern matched but that was not
// catalogued, and why: name longer than 12 characters, not a regular file,
// cannot be opened (with the system's reason), too short or no "GEOID",
// which geometry field is unusable, table full, given way to its "03" twin,
// a third character other than '9' or '3'.
struct PassedOverFile {
  std::string name;    // as the directory holds it
  std::string reason;  // for a person
};

// A catalogued grid whose file is shorter than its header and zone count
// call for: from node (firstMissingCol, firstMissingRow) on, in row order,
// every node reads as missing (all of them when the file ends before its
// first cell), exactly as GetDirGeoHt reads the file.
struct ShortGridFile {
  std::int32_t slot = -1;
  std::uint64_t fileBytes = 0;
  std::uint64_t expectedBytes = 0;
  std::int32_t firstMissingCol = 0;
  std::int32_t firstMissingRow = 0;
};

// What GeoidEngine's constructor throws when the nodes of a grid file do not
// fit in memory (the file holds more nodes than the process can allocate, or
// more than its address space can hold at all). A std::bad_alloc, so a
// host that catches that catches this too; it names the file and the bytes
// its nodes need. Nothing it holds allocates.
class GridMemoryError : public std::bad_alloc {
 public:
  GridMemoryError(const char* fileName, std::uint64_t bytes) noexcept;
  // "<file>: its nodes need <bytes> bytes, more memory than can be had".
  const char* what() const noexcept override;
  const char* FileName() const noexcept { return name_; }  // as catalogued
  std::uint64_t Bytes() const noexcept { return bytes_; }

 private:
  char name_[16];
  std::uint64_t bytes_;
  char message_[96];
};

// The instruction set that LookupBatch and LookupColumns use on this
// processor: "AVX3" (AVX-512), "AVX2", "SSE4", "SSSE3" or "scalar" (one
// position at a time, as on processors without SSSE3 and in builds without
// Google Highway, such as the 32-bit Windows DLL's).
const char* BatchInstructionSet();

// The directory of the loaded module (shared library or program) that holds
// `address`, ending in the platform's separator: given an exported function
// of hovra32, such as &GetDirGeoHt, the directory in which that library
// seeks its files. Empty when the system cannot tell, or the path is longer
// than the platform allows (the library then seeks no files at all).
std::string ModuleDirectoryOf(const void* address);

// The name of the environment variable that names the default grid
// directory of the tools built on the engine (the command line, the Python
// module): "HOVRA_GRID_DIR". The exported C functions never read it.
extern const char kGridDirectoryVariable[];

// The value of HOVRA_GRID_DIR, or empty when it is unset or empty. The caller
// decides what an unusable directory means; an explicit directory of its own
// takes precedence.
std::string EnvironmentGridDirectory();

// How an engine interpolates between the nodes of a grid.
enum class Interpolation {
  // GetDirGeoHt's: quadratics over the 3 x 3 nodes centred on the nearest
  // node, missing nodes bridged; only nine missing nodes give no value. Its
  // answers jump where the nearest node changes (half-way between nodes).
  kQuadratic = 0,
  // PROJ's vgridshift: bilinear over the 2 x 2 nodes around the position, in
  // double precision. Past a grid's last column it takes column 0 when the
  // grid's columns span 360 degrees, else the last column again; past the
  // last row, the last row again. Missing nodes drop out and the weights of
  // the others are scaled to sum to 1; no value when all four are missing or
  // the present ones all have weight 0. Continuous.
  kBilinear = 1,
  // Keys' cubic convolution (a = -0.5, the Catmull-Rom spline) over the 4 x 4
  // nodes around the position, in double precision: passes through the
  // nodes, continuous with a continuous gradient. Columns beyond a grid's
  // edge wrap round when its columns span 360 degrees in whole spacings,
  // else repeat the edge column; rows beyond the edge repeat the edge row. A
  // window with a missing node answers as kQuadratic does at the position.
  kBicubic = 2,
};

// "quadratic", "bilinear" or "bicubic".
const char* InterpolationName(Interpolation interpolation);

// The interpolation named `name` (as InterpolationName gives it, in lower
// case) into *interpolation; false, with nothing written, for any other name.
bool ParseInterpolation(std::string_view name, Interpolation* interpolation);

class GeoidEngine {
 public:
  // Catalogues the grid files of `dir` (a directory path, with or without a
  // trailing separator; empty for the current directory) and reads each
  // into memory. Throws GridMemoryError, naming the file, when a grid's
  // nodes do not fit in memory, and std::bad_alloc when memory runs out
  // otherwise (the catalogue, the index); nothing else. Any other trouble
  // with a file (missing, unreadable, short, hostile counts) is answered as
  // GetDirGeoHt answers it. A directory that does not exist is no error: the
  // built-in model alone answers, as the library does. `interpolation` is
  // how every lookup of the engine interpolates inside a grid.
  explicit GeoidEngine(const std::string& dir,
                       Interpolation interpolation = Interpolation::kQuadratic);
  ~GeoidEngine();
  GeoidEngine(GeoidEngine&&) noexcept;
  GeoidEngine& operator=(GeoidEngine&&) noexcept;
  GeoidEngine(const GeoidEngine&) = delete;
  GeoidEngine& operator=(const GeoidEngine&) = delete;

  // The directory as catalogued, ending in a separator unless empty.
  const std::string& Directory() const;

  // The interpolation the engine was made with.
  Interpolation GetInterpolation() const;

  // The number of slots in use from slot 0, the built-in record included
  // (GridFileCount): grid records in slots 0 ... BuiltInIndex() - 1.
  std::int32_t RecordCount() const;
  std::int32_t BuiltInIndex() const;

  // Copies slot `slot` into *record and returns true, as GetGridFileTbl does;
  // false, with nothing written, for an empty slot, a slot outside 0 ... 99
  // or a null `record`. The `used` byte is always 0: the engine marks nothing.
  bool GetRecord(std::int32_t slot, ::GridFileRecord* record) const;

  // Whether the grid of `slot` was read into memory; false for the built-in
  // record and for grids whose file could not be read.
  bool IsGridLoaded(std::int32_t slot) const;

  // How many nodes of the grid of `slot` the engine holds (4 bytes each):
  // those whose cells the file holds, at most columnCount x rowCount; 0 for
  // a grid not loaded and any other slot.
  std::uint64_t HeldNodes(std::int32_t slot) const;

  // The entries of the directory that discovery passed over, each once, in
  // the order the passes met them.
  const std::vector<PassedOverFile>& PassedOver() const;

  // The catalogued grids whose files end early, in slot order.
  const std::vector<ShortGridFile>& ShortGrids() const;

  // The geoid height at one position, as GetDirGeoHt gives it (with the
  // engine's interpolation inside a grid): longitude
  // taken into (-180, 180], the first covering grid, the built-in model where
  // no grid covers the position or the grid has no node around it. A
  // position out of range (|lon| > 360, |lat| > 90, a NaN) gives slot -1,
  // height 0.0 and kind HOVRA_KIND_EMPTY.
  EngineAnswer Lookup(double lon, double lat) const;

  // Lookup for each position: answers[i] for positions[i], for as many
  // positions as `answers` has room for.
  void LookupBatch(std::span<const EnginePosition> positions,
                   std::span<EngineAnswer> answers) const;

  // The same on separate arrays: position i is (lon[i], lat[i]), its answer
  // height[i], slot[i], kind[i], for as many positions as the shortest of
  // the five spans holds.
  void LookupColumns(std::span<const double> lon, std::span<const double> lat,
                     std::span<double> height, std::span<std::int32_t> slot,
                     std::span<unsigned char> kind) const;

 private:
  friend struct engine_testing::Access;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hovra

#endif  // HOVRA_ENGINE_H
