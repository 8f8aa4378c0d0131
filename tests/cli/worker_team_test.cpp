// The worker team of the command line's threaded commands: every worker
// takes part in a job, what any of them throws reaches the calling thread
// once all have finished, and a job still running on the helpers is waited
// for before the team goes, also when the calling thread unwinds.
#include "cli/common/worker_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hovra {
namespace {

TEST(WorkerTeam, EveryWorkerRunsAndWhatOneThrowsReachesTheCaller) {
  struct Case {
    const char* name;
    int thrower;   // the worker that throws; -1: none
    bool started;  // Start and Wait rather than Run
  };
  const std::vector<Case> cases = {
      {"none throws", -1, false},           {"the calling thread throws", 0, false},
      {"a helper throws", 2, false},        {"the last helper throws", 3, false},
      {"a started helper throws", 1, true}, {"no started helper throws", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::WorkerTeam team(4);
    ASSERT_EQ(team.Size(), 4);
    std::vector<std::atomic<int>> ran(4);
    const auto job = [&](int w) {
      // The others are still at work when one throws.
      std::this_thread::sleep_for(std::chrono::milliseconds(w == c.thrower ? 0 : 20));
      ++ran[static_cast<std::size_t>(w)];
      if (w == c.thrower) throw std::bad_alloc();
    };
    bool thrown = false;
    try {
      if (c.started) {
        team.Start(job);
        team.Wait();
      } else {
        team.Run(job);
      }
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, c.thrower >= 0);
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(ran[static_cast<std::size_t>(w)], c.started && w == 0 ? 0 : 1) << w;
    }
    // The team takes the next job as usual.
    std::atomic<int> again{0};
    team.Run([&](int) { ++again; });
    EXPECT_EQ(again, 4);
  }
}

TEST(WorkerTeam, AJobStillRunningIsWaitedForWhenTheCallerUnwinds) {
  std::atomic<int> finished{0};
  try {
    cli::WorkerTeam team(3);
    team.Start([&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++finished;
    });
    throw std::runtime_error("the calling thread fails while the helpers work");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(finished, 2);
}

}  // namespace
}  // namespace hovra
