/*
 * Runs one job at a time on a set of threads, with the caller as worker 0 in Run and the helpers
 * numbered from 1. Start publishes the job under the lock and raises the generation; each helper
 * sees the change, runs the job and lowers the pending count that Finish waits on. Helpers call
 * job_ outside the lock, so a job must be finished before the next Start.
 */
#include "cli/common/worker_team.h"

#include <new>
#include <system_error>
#include <utility>

namespace hovra::cli {

WorkerTeam::WorkerTeam(int count) {
  for (int w = 1; w < count; ++w) {
    try {
      helpers_.emplace_back([this, w] { Serve(w); });
    } catch (const std::system_error&) {
      break;  // the ones started do the work
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

WorkerTeam::~WorkerTeam() {
  // Stopping comes second: a helper woken with stop_ set returns without running a job it had not
  // yet picked up.
  Finish();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerTeam::Serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The generation is compared under the lock, so a helper that starts waiting after the
      // notification still finds the job.
      start_.wait(guard, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = &job_;
    }
    std::exception_ptr thrown;
    try {
      (*job)(worker);
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (thrown && !thrown_) thrown_ = std::move(thrown);
      --pending_;
    }
    done_.notify_all();
  }
}

void WorkerTeam::Start(const std::function<void(int)>& job) {
  std::function<void(int)> copy = job;  // may throw before anything runs
  {
    std::lock_guard<std::mutex> guard(lock_);
    job_ = std::move(copy);
    pending_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  start_.notify_all();
}

std::exception_ptr WorkerTeam::Finish() {
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&] { return pending_ == 0; });
  return std::exchange(thrown_, nullptr);
}

void WorkerTeam::Wait() {
  if (std::exception_ptr thrown = Finish()) std::rethrow_exception(thrown);
}

void WorkerTeam::Run(const std::function<void(int)>& job) {
  Start(job);
  std::exception_ptr own;
  try {
    job(0);
  } catch (...) {
    own = std::current_exception();
  }
  // Helpers are awaited even when the caller's share threw, as they may still be using what the
  // job refers to.
  std::exception_ptr helpers = Finish();
  if (own) std::rethrow_exception(own);
  if (helpers) std::rethrow_exception(helpers);
}

}  // namespace hovra::cli
