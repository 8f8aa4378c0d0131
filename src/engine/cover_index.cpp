#include "hovra/engine/cover_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <utility>

namespace hovra {

namespace {

float KeyFloat(std::uint32_t key) {
  const std::uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
  return std::bit_cast<float>(bits);
}

// Consecutive keys first ... last, both included.
struct KeyRun {
  std::uint32_t first;
  std::uint32_t last;
};

// The smallest key in [lo, hi] for which `holds` is true, `holds` being
// false up to some key and true from there; hi + 1 when it holds nowhere.
template <typename Holds>
std::uint64_t FirstHolding(std::uint32_t lo, std::uint32_t hi, Holds&& holds) {
  std::uint64_t first = lo,
                last = static_cast<std::uint64_t>(hi) + 1;  // the answer lies in between
  while (first < last) {
    const std::uint64_t mid = first + (last - first) / 2;
    if (holds(static_cast<std::uint32_t>(mid))) {
      last = mid;
    } else {
      first = mid + 1;
    }
  }
  return first;
}

// The run at the start of [lo, hi] on which `covered` holds, `covered`
// holding on a prefix of the range: none when it fails at lo.
template <typename Covered>
bool CoveredPrefix(std::uint32_t lo, std::uint32_t hi, Covered&& covered, KeyRun& run) {
  if (lo > hi || !covered(lo)) return false;
  const std::uint64_t end =
      FirstHolding(lo, hi, [&covered](std::uint32_t key) { return !covered(key); });
  run = KeyRun{lo, static_cast<std::uint32_t>(end - 1)};
  return true;
}

// The records' runs on one axis. `covered(key)` is FindCoverGrid's test of
// the record on this axis alone; `origin` the record's origin on it.
template <typename Covered>
int RunsOnAxis(std::uint32_t lo, std::uint32_t hi, float origin, Covered&& covered,
               KeyRun runs[2]) {
  // Below the first float at or above the origin the offset is negative and
  // the test reaches round the globe; from there it is not. Round the globe,
  // the run starts where the offset is no longer negative (beyond a turn
  // from the origin nothing is covered).
  const std::uint64_t split =
      FirstHolding(lo, hi, [origin](std::uint32_t key) { return KeyFloat(key) >= origin; });
  int count = 0;
  if (split > lo) {
    const auto last = static_cast<std::uint32_t>(split - 1);
    const std::uint64_t start = FirstHolding(lo, last, [origin](std::uint32_t key) {
      return !(CoverOffset(KeyFloat(key), origin) < 0.0);
    });
    if (start <= last &&
        CoveredPrefix(static_cast<std::uint32_t>(start), last, covered, runs[count])) {
      ++count;
    }
  }
  if (split <= hi && CoveredPrefix(static_cast<std::uint32_t>(split), hi, covered, runs[count])) {
    ++count;
  }
  return count;
}

using SlotSet = std::array<std::uint64_t, 2>;  // bit s: slot s, 100 slots

void Add(SlotSet& set, std::int32_t slot) {
  set[static_cast<std::size_t>(slot) / 64] |= std::uint64_t{1} << (slot % 64);
}

// The lowest slot of a set, or -1.
std::int32_t Lowest(const SlotSet& set) {
  if (set[0] != 0) return std::countr_zero(set[0]);
  if (set[1] != 0) return 64 + std::countr_zero(set[1]);
  return -1;
}

struct AxisRuns {
  KeyRun runs[kTableSlots][2];
  int count[kTableSlots] = {};
};

// Cuts the axis [lo, hi] at the ends of every record's runs, and rasters it.
// Returns each interval's set of covering slots.
std::vector<SlotSet> BuildAxis(CoverIndex::Axis& axis, double low, double high,
                               const AxisRuns& runs) {
  const float lowest = static_cast<float>(low), highest = static_cast<float>(high);
  const std::uint32_t lo = FloatKey(lowest), hi = FloatKey(highest);
  axis.low = low;
  axis.cellCount = static_cast<std::int32_t>((high - low) * CoverIndex::kCellsPerDegree) + 1;
  axis.coarseCount = static_cast<std::int32_t>((high - low) * CoverIndex::kCoarsePerDegree) + 1;
  std::vector<std::uint32_t>& starts = axis.starts;
  starts.assign(1, lo);
  for (std::int32_t slot = 0; slot < kTableSlots; ++slot) {
    for (int r = 0; r < runs.count[slot]; ++r) {
      starts.push_back(runs.runs[slot][r].first);
      if (runs.runs[slot][r].last < hi) starts.push_back(runs.runs[slot][r].last + 1);
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  std::vector<SlotSet> sets(starts.size(), SlotSet{});
  for (std::size_t i = 0; i < starts.size(); ++i) {
    for (std::int32_t slot = 0; slot < kTableSlots; ++slot) {
      for (int r = 0; r < runs.count[slot]; ++r) {
        const KeyRun& run = runs.runs[slot][r];
        if (starts[i] >= run.first && starts[i] <= run.last) Add(sets[i], slot);
      }
    }
  }

  const auto intervalOf = [&starts](std::uint32_t key) {
    return static_cast<std::int32_t>(std::upper_bound(starts.begin(), starts.end(), key) -
                                     starts.begin()) -
           1;
  };
  axis.cells.assign(static_cast<std::size_t>(axis.cellCount), 0);
  // The first key of each cell, and of the one after it.
  const auto firstKeyOf = [&axis, lo, hi](std::int32_t cell) {
    return FirstHolding(
        lo, hi, [&axis, cell](std::uint32_t key) { return axis.CellOf(KeyFloat(key)) >= cell; });
  };
  std::uint64_t first = lo;
  for (std::int32_t cell = 0; cell < axis.cellCount; ++cell) {
    const std::uint64_t next =
        cell + 1 < axis.cellCount ? firstKeyOf(cell + 1) : static_cast<std::uint64_t>(hi) + 1;
    if (next <= first) {  // no float falls in this cell
      axis.cells[static_cast<std::size_t>(cell)] =
          intervalOf(static_cast<std::uint32_t>(std::min<std::uint64_t>(first, hi)));
      continue;
    }
    const std::int32_t low_interval = intervalOf(static_cast<std::uint32_t>(first));
    const std::int32_t high_interval = intervalOf(static_cast<std::uint32_t>(next - 1));
    axis.cells[static_cast<std::size_t>(cell)] =
        low_interval == high_interval ? low_interval : -1 - low_interval;
    first = next;
  }
  return sets;
}

// The first and last interval of each cell of the axis's 1-degree raster.
std::vector<std::pair<std::int32_t, std::int32_t>> CoarseIntervals(const CoverIndex::Axis& axis) {
  const std::uint32_t lo = axis.starts.front();
  const std::uint32_t hi = FloatKey(static_cast<float>(
      axis.low + static_cast<double>(axis.coarseCount - 1) / CoverIndex::kCoarsePerDegree));
  const auto intervalOf = [&axis](std::uint64_t key) {
    return static_cast<std::int32_t>(std::upper_bound(axis.starts.begin(), axis.starts.end(),
                                                      static_cast<std::uint32_t>(key)) -
                                     axis.starts.begin()) -
           1;
  };
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges(
      static_cast<std::size_t>(axis.coarseCount));
  std::uint64_t first = lo;
  for (std::int32_t cell = 0; cell < axis.coarseCount; ++cell) {
    const std::uint64_t next =
        cell + 1 < axis.coarseCount
            ? FirstHolding(lo, hi,
                           [&axis, cell](std::uint32_t key) {
                             return axis.CoarseCellOf(KeyFloat(key)) >= cell + 1;
                           })
            : static_cast<std::uint64_t>(hi) + 1;
    const std::uint64_t last = next > first ? next - 1 : first;
    ranges[static_cast<std::size_t>(cell)] = {intervalOf(std::min<std::uint64_t>(first, hi)),
                                              intervalOf(std::min<std::uint64_t>(last, hi))};
    first = std::max(first, next);
  }
  return ranges;
}

}  // namespace

std::int32_t CoverIndex::Axis::Resolve(std::int32_t from, float x) const {
  const std::uint32_t key = FloatKey(x);
  return static_cast<std::int32_t>(std::upper_bound(starts.begin() + from, starts.end(), key) -
                                   starts.begin()) -
         1;
}

CoverIndex::CoverIndex(const GridTable& table) : table_(&table) {
  // A table of one record for FindCoverGrid: the record tested on one axis
  // while the other axis spans the globe.
  const auto probe = std::make_unique<GridTable>();
  CatalogueRecord& probed = probe->slots[0];
  auto lonRuns = std::make_unique<AxisRuns>();
  auto latRuns = std::make_unique<AxisRuns>();
  const std::uint32_t lonLo = FloatKey(-180.0f), lonHi = FloatKey(180.0f);
  const std::uint32_t latLo = FloatKey(-90.0f), latHi = FloatKey(90.0f);
  // Whether a record named as the built-in one, which ends the search,
  // stands in the slot, as FindCoverGrid tells it on a position it covers.
  bool endsSearch[kTableSlots] = {};
  for (std::int32_t slot = 0; slot < kTableSlots; ++slot) {
    const CatalogueRecord& record = table.slots[slot];
    if (record.kind == kKindEmpty) continue;
    probed = record;
    probed.name[0] = 'x';
    probed.name[1] = '\0';
    probed.header.latOrigin = -90.0f;
    probed.latExtent = 180.0f;
    lonRuns->count[slot] = RunsOnAxis(
        lonLo, lonHi, record.header.lonOrigin,
        [&probe](std::uint32_t key) { return FindCoverGrid(*probe, KeyFloat(key), 0.0f) == 0; },
        lonRuns->runs[slot]);
    probed = record;
    probed.name[0] = 'x';
    probed.name[1] = '\0';
    probed.header.lonOrigin = -180.0f;
    probed.lonExtent = 360.0f;
    latRuns->count[slot] = RunsOnAxis(
        latLo, latHi, record.header.latOrigin,
        [&probe](std::uint32_t key) { return FindCoverGrid(*probe, 0.0f, KeyFloat(key)) == 0; },
        latRuns->runs[slot]);
    if (lonRuns->count[slot] > 0 && latRuns->count[slot] > 0) {
      probed = record;
      endsSearch[slot] = FindCoverGrid(*probe, KeyFloat(lonRuns->runs[slot][0].first),
                                       KeyFloat(latRuns->runs[slot][0].first)) != 0;
    }
  }
  const std::vector<SlotSet> lonSets = BuildAxis(lon_, -180.0, 180.0, *lonRuns);
  const std::vector<SlotSet> latSets = BuildAxis(lat_, -90.0, 90.0, *latRuns);
  latIntervals_ = latSets.size();
  firstCover_.resize(lonSets.size() * latSets.size());
  for (std::size_t i = 0; i < lonSets.size(); ++i) {
    for (std::size_t j = 0; j < latSets.size(); ++j) {
      const SlotSet both{lonSets[i][0] & latSets[j][0], lonSets[i][1] & latSets[j][1]};
      const std::int32_t slot = Lowest(both);
      firstCover_[i * latIntervals_ + j] = slot >= 0 && !endsSearch[slot] ? slot : -1;
    }
  }
  // The 1-degree cells that one answer fills.
  const auto lonRanges = CoarseIntervals(lon_);
  const auto latRanges = CoarseIntervals(lat_);
  coarse_.assign(lonRanges.size() * latRanges.size(), kShared);
  for (std::size_t a = 0; a < lonRanges.size(); ++a) {
    for (std::size_t b = 0; b < latRanges.size(); ++b) {
      const std::int32_t answer =
          firstCover_[static_cast<std::size_t>(lonRanges[a].first) * latIntervals_ +
                      static_cast<std::size_t>(latRanges[b].first)];
      bool one = true;
      for (std::int32_t i = lonRanges[a].first; i <= lonRanges[a].second && one; ++i) {
        for (std::int32_t j = latRanges[b].first; j <= latRanges[b].second && one; ++j) {
          one = firstCover_[static_cast<std::size_t>(i) * latIntervals_ +
                            static_cast<std::size_t>(j)] == answer;
        }
      }
      if (one) coarse_[a * latRanges.size() + b] = answer;
    }
  }
}

}  // namespace hovra
