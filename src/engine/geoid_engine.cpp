// The batch engine: a catalogue of its own over one directory, its grid files
// held in memory, and lookups that take the same steps as GetDirGeoHt.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_kernel.h"
#include "cell_interpolation.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/engine/batch_targets.h"
#include "hovra/engine/cover_index.h"
#include "hovra/lookup/grid_interpolation.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/float_environment.h"
#include "hovra/platform/platform.h"
#include "hovra_engine.h"
#include "loaded_grid.h"

// GetRecord passes the caller's struct to GetGridFileTbl as raw bytes, so a change of its size has
// to stop the build here.
static_assert(sizeof(::GridFileRecord) == hovra::kGridFileRecordSize, "record layout");

namespace hovra {

// Members point at one another: `index` keeps the address of `table`, and `vector` those of
// `index`, `vectorGrids` and `vectorColumns`. The state therefore stays where it was allocated;
// moving an engine hands over `state_` and leaves these addresses valid, whereas a copied State
// would still point into its source.
struct GeoidEngine::State {
  std::string dir;
  Interpolation interpolation = Interpolation::kQuadratic;
  GridTable table;
  BuiltInModel model;
  std::vector<LoadedGrid> grids;  // per grid slot, 0 ... builtInIndex - 1
  std::vector<PassedOverFile> passedOver;
  std::vector<ShortGridFile> shortGrids;
  CoverIndex index;  // FindCoverGrid over `table`
  VectorGrid vectorGrids[kTableSlots];
  VectorColumns vectorColumns;
  VectorContext vector;
};

namespace {

// Nodes a complete file of this record holds.
std::uint64_t NodeCount(const CatalogueRecord& record) {
  // Both factors are widened first, since the product can exceed 32 bits: 50000 columns by 50000
  // rows are 2500000000 nodes.
  return static_cast<std::uint64_t>(record.header.columnCount) *
         static_cast<std::uint64_t>(record.header.rowCount);
}

std::string WithSeparator(const std::string& dir) {
  // An empty directory stays empty, because a lone separator would turn a relative path into one
  // from the root.
  if (dir.empty() || dir.back() == os::kDirSeparator) return dir;
  return dir + os::kDirSeparator;
}

// Rows of nodes a window of `interpolation` reads, from its first row on.
std::uint64_t WindowRows(Interpolation interpolation) {
  return interpolation == Interpolation::kBicubic ? 4 : 3;
}

// What the vector lookup needs of a loaded grid: the values GetNodeWindow
// computes from the record, computed as it computes them.
VectorGrid VectorGridOf(const CatalogueRecord& record, const LoadedGrid& grid,
                        Interpolation interpolation) {
  const GridGeometry& h = record.header;
  VectorGrid v;
  v.lonOrigin = h.lonOrigin;
  v.lonSpacing = h.lonSpacing;
  // An offset from the origin, not a longitude: 361 columns spaced 1.0 apart give 360.0. The count
  // is widened before one is subtracted, so the subtraction cannot overflow.
  v.lonLast = static_cast<double>(static_cast<std::int64_t>(h.columnCount) - 1) * v.lonSpacing;
  v.columns = h.columnCount;
  v.latOrigin = h.latOrigin;
  v.latSpacing = h.latSpacing;
  v.latLast = static_cast<double>(static_cast<std::int64_t>(h.rowCount) - 1) * v.latSpacing;
  v.rows = h.rowCount;
  v.nodeCount = static_cast<double>(grid.nodeCount);
  // Node indices in int32, and at least one window held: its rows of four
  // nodes from the first node on (the last row's fourth may be padding).
  const auto columns = static_cast<std::uint64_t>(h.columnCount);
  const std::uint64_t windowRows = WindowRows(interpolation);
  // With 10 columns, quadratic needs (3 - 1) * 10 + 3 = 23 nodes and bicubic (4 - 1) * 10 + 4 =
  // 34. A grid that fails the test gets no node pointer, which the constructor reads as unusable
  // for the vector lookup. A short file can still pass, its true node count being carried in
  // `nodeCount`.
  if (grid.loaded && grid.nodeCount <= INT32_MAX &&
      grid.nodeCount >= (windowRows - 1) * columns + windowRows) {
    // Borrowed: the LoadedGrid goes on owning the nodes and must outlive this entry.
    v.nodes = grid.nodes.get();
    v.columnStride = static_cast<std::size_t>(h.columnCount);
  }
  return v;
}

// Positions that the batch lookups take at a time: pieces that stay in the
// cache between the vector pass and the pass that completes it.
constexpr std::size_t kPiece = 1024;

}  // namespace

// Both texts go into fixed buffers inside the exception, so that reporting a lack of memory needs
// no allocation itself. Names are cut at 12 characters and a null name becomes empty. `name_` has
// to be filled first, as the message quotes it.
GridMemoryError::GridMemoryError(const char* fileName, std::uint64_t bytes) noexcept
    : name_{}, bytes_(bytes), message_{} {
  std::snprintf(name_, sizeof name_, "%.12s", fileName != nullptr ? fileName : "");
  std::snprintf(message_, sizeof message_,
                "%s: its nodes need %" PRIu64 " bytes, more memory than can be had", name_, bytes);
}

const char* GridMemoryError::what() const noexcept { return message_; }

const char* BatchInstructionSet() { return VectorTargetName(); }

namespace {

// Indexed by the enumerator's value, and ParseInterpolation casts the index back, so the order
// here must follow that of Interpolation.
constexpr const char* kInterpolationNames[] = {"quadratic", "bilinear", "bicubic"};

}  // namespace

const char* InterpolationName(Interpolation interpolation) {
  const auto at = static_cast<std::size_t>(interpolation);
  // A value outside the table is named quadratic, which is also how Lookup's switch treats it.
  return at < std::size(kInterpolationNames) ? kInterpolationNames[at] : "quadratic";
}

// The match is exact, case included. On failure `*interpolation` is left as it was, so a default
// set by the caller survives.
bool ParseInterpolation(std::string_view name, Interpolation* interpolation) {
  for (std::size_t at = 0; at < std::size(kInterpolationNames); ++at) {
    if (name != kInterpolationNames[at]) continue;
    *interpolation = static_cast<Interpolation>(at);
    return true;
  }
  return false;
}

// Each step builds on the one before: InitNew fills the table, the grids are loaded from its
// records, the index is computed from the finished table, and the vector context is set last, once
// all it points to is in place.
GeoidEngine::GeoidEngine(const std::string& dir, Interpolation interpolation)
    : state_(std::make_unique<State>()) {
  // As in the exports: no grid file and no position traps in a host that
  // unmasked floating-point exceptions.
  const os::MaskedFloatExceptions masked;
  State& s = *state_;
  s.dir = WithSeparator(dir);
  s.interpolation = interpolation;
  DiscoveryReport report;
  InitNew(s.table, s.model, s.dir.c_str(), &report);
  for (const PassedOverEntry& entry : report.entries) {
    s.passedOver.push_back(PassedOverFile{entry.name, DescribePassOver(entry)});
  }
  // Sized once, before the loop, since growing the vector later would invalidate the references
  // taken to its elements. A negative `builtInIndex` gives no grid slots.
  s.grids.resize(static_cast<std::size_t>(std::max(s.table.builtInIndex, 0)));
  for (std::size_t slot = 0; slot < s.grids.size(); ++slot) {
    const CatalogueRecord& record = s.table.slots[slot];
    LoadedGrid& grid = s.grids[slot] = LoadGrid(s.dir.c_str(), record);
    if (grid.loaded && grid.nodeCount < NodeCount(record)) {
      const auto columns = static_cast<std::uint64_t>(record.header.columnCount);
      // Remainder and quotient give the column and row, from 0, of the first node the file lacks:
      // 25 nodes in rows of 10 end before column 5 of row 2. `columns` cannot be zero here,
      // because NodeCount would then be zero and the test above would fail.
      s.shortGrids.push_back(ShortGridFile{static_cast<std::int32_t>(slot), grid.fileBytes,
                                           grid.expectedBytes,
                                           static_cast<std::int32_t>(grid.nodeCount % columns),
                                           static_cast<std::int32_t>(grid.nodeCount / columns)});
    }
    s.vectorGrids[slot] = VectorGridOf(record, grid, interpolation);
  }
  // Built from the table at its final address, which the index keeps for positions outside its
  // axes. The table must not change from here on.
  s.index = CoverIndex(s.table);
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(kTableSlots); ++slot) {
    const VectorGrid& g = s.vectorGrids[slot];
    VectorColumns& c = s.vectorColumns;
    // A slot without usable nodes, past the last grid slot included, gets spacing 1.0 and node
    // count 0.0, so that no zero spacing from an empty record reaches the columns and no node
    // seems to be there.
    const bool usable = g.nodes != nullptr;
    c.lonOrigin[slot] = g.lonOrigin;
    c.lonSpacing[slot] = usable ? g.lonSpacing : 1.0;
    c.lonLast[slot] = g.lonLast;
    c.columns[slot] = g.columns;
    c.latOrigin[slot] = g.latOrigin;
    c.latSpacing[slot] = usable ? g.latSpacing : 1.0;
    c.latLast[slot] = g.latLast;
    c.rows[slot] = g.rows;
    c.nodeCount[slot] = usable ? g.nodeCount : 0.0;
  }
  s.vector = VectorContext{interpolation, &s.index, s.vectorGrids, &s.vectorColumns};
}

// Defaulted here, after State's definition, because destroying the state needs the complete type.
// A moved-from engine has no state and may only be destroyed or assigned to.
GeoidEngine::~GeoidEngine() = default;
GeoidEngine::GeoidEngine(GeoidEngine&&) noexcept = default;
GeoidEngine& GeoidEngine::operator=(GeoidEngine&&) noexcept = default;

std::string ModuleDirectoryOf(const void* address) {
  char dir[os::kMaxPath];
  return os::GetModuleDirectoryOf(address, dir, sizeof dir) ? dir : "";
}

const char kGridDirectoryVariable[] = "HOVRA_GRID_DIR";

// An unset variable and one set to nothing both come back as an empty string.
std::string EnvironmentGridDirectory() {
  const char* value = std::getenv(kGridDirectoryVariable);
  return value != nullptr ? value : "";
}

const std::string& GeoidEngine::Directory() const { return state_->dir; }

Interpolation GeoidEngine::GetInterpolation() const { return state_->interpolation; }

std::int32_t GeoidEngine::RecordCount() const { return state_->table.gridFileCount; }

std::int32_t GeoidEngine::BuiltInIndex() const { return state_->table.builtInIndex; }

bool GeoidEngine::GetRecord(std::int32_t slot, ::GridFileRecord* record) const {
  return hovra::GetGridFileTbl(state_->table, slot, reinterpret_cast<unsigned char*>(record)) == 1;
}

// False for the built-in slot and those after it, as `grids` ends before `builtInIndex`.
bool GeoidEngine::IsGridLoaded(std::int32_t slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < state_->grids.size() &&
         state_->grids[slot].loaded;
}

// Counts the nodes actually read, so a short file gives fewer than columns times rows.
std::uint64_t GeoidEngine::HeldNodes(std::int32_t slot) const {
  return IsGridLoaded(slot) ? state_->grids[static_cast<std::size_t>(slot)].nodeCount : 0;
}

const std::vector<PassedOverFile>& GeoidEngine::PassedOver() const { return state_->passedOver; }

const std::vector<ShortGridFile>& GeoidEngine::ShortGrids() const { return state_->shortGrids; }

EngineAnswer GeoidEngine::Lookup(double lon, double lat) const {
  const os::MaskedFloatExceptions masked;
  const State& s = *state_;
  EngineAnswer answer;
  // The range is tested on the longitude as given, before it is normalised; a position outside
  // gets the default answer.
  if (!IsInLookupRange(lon, lat)) return answer;
  lon = NormaliseLongitude(lon);
  const auto gridHeight = [&s](std::int32_t slot, double x, double y, double* height) {
    // The cast turns a negative slot into a huge index, so one comparison turns away both ends.
    if (static_cast<std::size_t>(slot) >= s.grids.size()) return 0;
    const LoadedGrid& grid = s.grids[slot];
    const CatalogueRecord& record = s.table.slots[slot];
    const auto readFromMemory = [&grid, &record](std::int32_t firstCol, std::int32_t firstRow,
                                                 WindowNodes& nodes) {
      if (!grid.loaded) return false;
      ReadLoadedWindow(grid, record, firstCol, firstRow, nodes);
      return true;
    };
    // Serves as the quadratic method itself and as the routine handed to BicubicGridAt.
    const auto quadratic = [&](double* h) {
      return InterpolateGridAt(record, x, y, readFromMemory, h);
    };
    // A grid that is not loaded takes the quadratic path whatever the setting, since only that
    // path reads through `readFromMemory`, which reports the missing nodes; the other two are
    // given the grid directly.
    switch (grid.loaded ? s.interpolation : Interpolation::kQuadratic) {
      case Interpolation::kBilinear:
        return BilinearGridAt(grid, record, x, y, height);
      case Interpolation::kBicubic:
        return BicubicGridAt(grid, record, x, y, quadratic, height);
      case Interpolation::kQuadratic:
        break;
    }
    return quadratic(height);
  };
  // Only the choice of grid uses floats, as FindCoverGrid does; the height is computed from the
  // doubles. A longitude of 179.99999999 rounds to 180.0f, which the index's axis includes.
  const std::int32_t cover = s.index.Find(static_cast<float>(lon), static_cast<float>(lat));
  answer.slot =
      AnswerCoveredPosition(s.table, s.model, cover, lon, lat, gridHeight, &answer.height);
  answer.kind = s.table.slots[answer.slot].kind;
  return answer;
}

namespace {

// The positions that the vector lookup left, of `count` in all: the
// one-position lookup answers them.
void CompleteColumns(const GeoidEngine& engine, const double* lon, const double* lat,
                     std::size_t count, std::size_t left, double* height, std::int32_t* slot,
                     unsigned char* kind) {
  // Positions the vector pass answered come from grid files, so every kind starts as that, and the
  // loop corrects the ones left over. It stops as soon as `left` reaches zero.
  std::memset(kind, kKindGridFile, count);
  for (std::size_t i = 0; i < count && left > 0; ++i) {
    if (slot[i] != kLeftToScalar) continue;
    const EngineAnswer answer = engine.Lookup(lon[i], lat[i]);
    height[i] = answer.height;
    slot[i] = answer.slot;
    kind[i] = answer.kind;
    --left;
  }
}

}  // namespace

void GeoidEngine::LookupColumns(std::span<const double> lon, std::span<const double> lat,
                                std::span<double> height, std::span<std::int32_t> slot,
                                std::span<unsigned char> kind) const {
  const os::MaskedFloatExceptions masked;
  // The shortest span sets the count; entries beyond it in longer output spans are not written.
  const std::size_t count =
      std::min({lon.size(), lat.size(), height.size(), slot.size(), kind.size()});
  for (std::size_t from = 0; from < count; from += kPiece) {
    // 2500 positions make pieces of 1024, 1024 and 452.
    const std::size_t n = std::min(count - from, kPiece);
    std::size_t left = 0;
    // The stride is 1 because each coordinate has its own array. When the call returns false, the
    // whole piece goes through Lookup below.
    if (LookupVector(state_->vector, lon.data() + from, lat.data() + from, 1, n,
                     VectorAnswers{height.data() + from, slot.data() + from, nullptr}, &left)) {
      CompleteColumns(*this, lon.data() + from, lat.data() + from, n, left, height.data() + from,
                      slot.data() + from, kind.data() + from);
      continue;
    }
    for (std::size_t i = from; i < from + n; ++i) {
      const EngineAnswer answer = Lookup(lon[i], lat[i]);
      height[i] = answer.height;
      slot[i] = answer.slot;
      kind[i] = answer.kind;
    }
  }
}

void GeoidEngine::LookupBatch(std::span<const EnginePosition> positions,
                              std::span<EngineAnswer> answers) const {
  // The vector lookup reads both coordinates straight out of the positions with a stride of two
  // doubles, which needs `lat` right behind `lon` and no padding.
  static_assert(sizeof(EnginePosition) == 2 * sizeof(double) &&
                offsetof(EnginePosition, lat) == sizeof(double));
  const os::MaskedFloatExceptions masked;
  const std::size_t count = std::min(positions.size(), answers.size());
  // The vector lookup writes the answers in place; the one-position lookup
  // completes the positions it left, piece by piece, while they are in the
  // cache.
  for (std::size_t from = 0; from < count; from += kPiece) {
    const std::size_t n = std::min(count - from, kPiece);
    const EnginePosition* at = &positions[from];
    EngineAnswer* out = &answers[from];
    std::size_t left = 0;
    if (!LookupVector(state_->vector, &at->lon, &at->lat, 2, n,
                      VectorAnswers{nullptr, nullptr, out}, &left)) {
      for (std::size_t i = 0; i < n; ++i) out[i] = Lookup(at[i].lon, at[i].lat);
      continue;
    }
    for (std::size_t i = 0; i < n && left > 0; ++i) {
      if (out[i].slot != kLeftToScalar) continue;
      out[i] = Lookup(at[i].lon, at[i].lat);
      --left;
    }
  }
}

namespace engine_testing {

struct Access {
  static const VectorContext& Vector(const GeoidEngine& engine) { return engine.state_->vector; }
};

std::size_t LeftToScalar(const GeoidEngine& engine, std::span<const EnginePosition> positions) {
  std::vector<double> height(positions.size());
  std::vector<std::int32_t> slot(positions.size());
  // Must come before `positions[0]`, which does not exist in an empty span.
  if (positions.empty()) return 0;
  std::size_t left = 0;
  // Takes all positions in one call, not in pieces; the heights are only scratch space.
  if (!LookupVector(Access::Vector(engine), &positions[0].lon, &positions[0].lat, 2,
                    positions.size(), VectorAnswers{height.data(), slot.data(), nullptr}, &left)) {
    return positions.size();
  }
  return static_cast<std::size_t>(std::count(slot.begin(), slot.end(), kLeftToScalar));
}

}  // namespace engine_testing

}  // namespace hovra
