// The batch engine: a catalogue of its own over one directory, its grid files
// held in memory, and lookups that take the same steps as GetDirGeoHt.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loaded_grid.h"
#include "hovra/lookup/initialise.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra_engine.h"
#include "hovra/lookup/grid_interpolation.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/platform/platform.h"

static_assert(sizeof(::GridFileRecord) == hovra::kGridFileRecordSize, "record layout");

namespace hovra {

struct GeoidEngine::State {
  std::string dir;
  GridTable table;
  BuiltInModel model;
  std::vector<LoadedGrid> grids;  // per grid slot, 0 ... builtInIndex - 1
  std::vector<PassedOverFile> passedOver;
  std::vector<ShortGridFile> shortGrids;
};

namespace {

// Nodes a complete file of this record holds.
std::uint64_t NodeCount(const CatalogueRecord& record) {
  return static_cast<std::uint64_t>(record.header.columnCount) *
         static_cast<std::uint64_t>(record.header.rowCount);
}

std::string WithSeparator(const std::string& dir) {
  if (dir.empty() || dir.back() == os::kDirSeparator) return dir;
  return dir + os::kDirSeparator;
}

}  // namespace

GeoidEngine::GeoidEngine(const std::string& dir) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.dir = WithSeparator(dir);
  DiscoveryReport report;
  InitNew(s.table, s.model, s.dir.c_str(), &report);
  for (const PassedOverEntry& entry : report.entries) {
    s.passedOver.push_back(PassedOverFile{entry.name, DescribePassOver(entry)});
  }
  s.grids.resize(static_cast<std::size_t>(std::max(s.table.builtInIndex, 0)));
  for (std::size_t slot = 0; slot < s.grids.size(); ++slot) {
    const CatalogueRecord& record = s.table.slots[slot];
    LoadedGrid& grid = s.grids[slot] = LoadGrid(s.dir.c_str(), record);
    if (grid.loaded && grid.nodeCount < NodeCount(record)) {
      const auto columns = static_cast<std::uint64_t>(record.header.columnCount);
      s.shortGrids.push_back(ShortGridFile{static_cast<std::int32_t>(slot), grid.fileBytes,
                                           grid.expectedBytes,
                                           static_cast<std::int32_t>(grid.nodeCount % columns),
                                           static_cast<std::int32_t>(grid.nodeCount / columns)});
    }
  }
}

GeoidEngine::~GeoidEngine() = default;
GeoidEngine::GeoidEngine(GeoidEngine&&) noexcept = default;
GeoidEngine& GeoidEngine::operator=(GeoidEngine&&) noexcept = default;

std::string ModuleDirectoryOf(const void* address) {
  char dir[os::kMaxPath];
  return os::GetModuleDirectoryOf(address, dir, sizeof dir) ? dir : "";
}

const std::string& GeoidEngine::Directory() const { return state_->dir; }

std::int32_t GeoidEngine::RecordCount() const { return state_->table.gridFileCount; }

std::int32_t GeoidEngine::BuiltInIndex() const { return state_->table.builtInIndex; }

bool GeoidEngine::GetRecord(std::int32_t slot, ::GridFileRecord* record) const {
  return hovra::GetGridFileTbl(state_->table, slot, reinterpret_cast<unsigned char*>(record)) == 1;
}

bool GeoidEngine::IsGridLoaded(std::int32_t slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < state_->grids.size() &&
         state_->grids[slot].loaded;
}

const std::vector<PassedOverFile>& GeoidEngine::PassedOver() const { return state_->passedOver; }

const std::vector<ShortGridFile>& GeoidEngine::ShortGrids() const { return state_->shortGrids; }

EngineAnswer GeoidEngine::Lookup(double lon, double lat) const {
  const State& s = *state_;
  EngineAnswer answer;
  if (!IsInLookupRange(lon, lat)) return answer;
  lon = NormaliseLongitude(lon);
  const auto gridHeight = [&s](std::int32_t slot, double x, double y, double* height) {
    if (static_cast<std::size_t>(slot) >= s.grids.size()) return 0;
    const LoadedGrid& grid = s.grids[slot];
    const CatalogueRecord& record = s.table.slots[slot];
    const auto readFromMemory = [&grid, &record](std::int32_t firstCol, std::int32_t firstRow,
                                                 float nodes[3][3]) {
      if (!grid.loaded) return false;
      ReadLoadedWindow(grid, record, firstCol, firstRow, nodes);
      return true;
    };
    return InterpolateGridAt(record, x, y, readFromMemory, height);
  };
  answer.slot = AnswerPosition(s.table, s.model, lon, lat, gridHeight, &answer.height);
  answer.kind = s.table.slots[answer.slot].kind;
  return answer;
}

void GeoidEngine::LookupBatch(std::span<const EnginePosition> positions,
                              std::span<EngineAnswer> answers) const {
  const std::size_t count = std::min(positions.size(), answers.size());
  for (std::size_t i = 0; i < count; ++i) answers[i] = Lookup(positions[i].lon, positions[i].lat);
}

}  // namespace hovra
