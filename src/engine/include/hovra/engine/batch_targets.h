// For tests and benchmarks: the instruction sets the batch lookups can run
// on, and a switch that makes every engine's batch lookups use one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hovra_engine.h"

namespace hovra::engine_testing {

struct BatchTarget {
  std::int64_t id = 0;  // 0: scalar, one position at a time
  std::string name;     // as BatchInstructionSet() gives it
};

// The instruction sets that this build holds code for and this processor
// runs, widest first, each of Highway's vector targets (its one-lane
// "SCALAR" target included, which the automatic choice never takes), then
// "scalar" (id 0).
std::vector<BatchTarget> BatchTargets();

// Makes LookupBatch and LookupColumns of every engine run on the target of
// `id`, one of BatchTargets(), until ForceBatchTarget(-1) gives back the
// automatic choice. Process-wide: call it only while no lookup runs.
void ForceBatchTarget(std::int64_t id);

// How many of the positions the batch lookups leave to the one-position
// lookup on the chosen target (all of them on "scalar").
std::size_t LeftToScalar(const GeoidEngine& engine, std::span<const EnginePosition> positions);

}  // namespace hovra::engine_testing
