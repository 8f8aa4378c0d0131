// Threads that stay for a whole run and take one job at a time: the calling
// thread is worker 0, the helpers 1 ... Size() - 1. What a job throws on a
// helper (memory running out) is taken to the calling thread and thrown
// there once every helper has finished, so that no helper outlives what it
// works on and no thread ends by an exception.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hovra::cli {

class WorkerTeam {
 public:
  // Starts up to `count` - 1 helpers (`count` 1 or more); fewer when the
  // system refuses a thread, which Size() then tells.
  explicit WorkerTeam(int count);
  // Waits for a job still running on the helpers, then ends them.
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  // The workers that take part in a job, the calling thread included.
  int Size() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs job(w) for every worker w, worker 0 on this thread, and returns
  // when all are done; then throws the first exception any of them threw.
  void Run(const std::function<void(int)>& job);

  // Runs job(w) on the helpers w = 1 ... Size() - 1 while this thread goes
  // on (a copy of `job` is kept; what it refers to must outlive Wait() or
  // the team). One job at a time: Wait() before the next Start or Run.
  void Start(const std::function<void(int)>& job);
  // Returns when the started job is done on every helper, then throws the
  // first exception one of them threw. Does nothing when none is started.
  void Wait();

 private:
  void Serve(int worker);
  // Waits for the helpers and takes their exception, without throwing it.
  std::exception_ptr Finish();

  std::mutex lock_;
  std::condition_variable start_, done_;
  std::function<void(int)> job_;
  std::uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::exception_ptr thrown_;
  std::vector<std::thread> helpers_;
};

}  // namespace hovra::cli
