/*
 * Keeps one process-wide record of fault rules, call counts and open handles, and decides from it
 * what a system call is to do. A SystemCallFaults object resets the record, installs the
 * replacement calls and then adds rules or a size limit. The functions in hooks lock the record,
 * and the two that return a Verdict get it from Decide. Opened and Closed maintain the table
 * through which a call on a handle is matched by path. Rules must be injected after construction,
 * since the constructor clears them.
 */
#include "support/system_call_faults.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hovra/platform/names.h"
#include "support/system_call_faults_hooks.h"

namespace hovra::test {

namespace {

constexpr std::size_t kMostRules = 64;
constexpr std::size_t kMostOpenHandles = 256;
constexpr std::size_t kPathRoom = 4096;

struct Rule {
  Fault fault;
  int matched = 0;  // calls that matched its kind and path so far
};

struct OpenHandle {
  hooks::HandleKind kind = hooks::HandleKind::kFile;
  std::intptr_t handle = 0;
  char path[kPathRoom] = {};
};

// Everything the replacement calls consult. Its room is fixed when the
// object is installed, so that no replacement call allocates.
struct Faults {
  std::mutex mutex;
  bool installed = false;
  std::vector<Rule> rules;
  std::uint64_t sizeLimit = UINT64_MAX;
  std::array<int, kCallKinds> counts = {};
  std::array<OpenHandle, kMostOpenHandles> open;
  std::size_t openCount = 0;
};

// A single instance serves both the object and the free hook functions, which have no object to
// refer to.
Faults& State() {
  static Faults faults;
  return faults;
}

int DefaultError(Call call) { return call == Call::kWrite ? ENOSPC : EIO; }

// Whether `path` ends in `end`, ASCII letters compared without case.
bool EndsWith(const char* path, const std::string& end) {
  // An empty ending matches even a null path, so a rule without a path also takes calls whose path
  // is unknown.
  if (end.empty()) return true;
  if (path == nullptr) return false;
  const std::size_t length = std::strlen(path);
  return length >= end.size() && os::EqualsIgnoringCase(path + length - end.size(), end.c_str());
}

// Aborts instead of throwing, so that a limit passed within a system call does not unwind through
// its caller.
[[noreturn]] void Refuse(const char* why) {
  std::fprintf(stderr, "SystemCallFaults: %s\n", why);
  std::abort();
}

// Counts the call and asks every rule; the state's mutex is held.
hooks::Verdict Decide(Faults& faults, Call call, const char* path) {
  ++faults.counts[static_cast<std::size_t>(call)];
  // A verdict left at its defaults lets the call do its own work.
  hooks::Verdict verdict;
  bool decided = false;
  for (Rule& rule : faults.rules) {
    const Fault& fault = rule.fault;
    if (fault.call != call || !EndsWith(path, fault.path)) continue;
    // Each matching rule advances its count, even after an earlier rule has decided the call, so
    // `nth` counts matching calls and not just those left over.
    const int index = ++rule.matched;
    // With nth 3 and times 1, the third match passes (3 >= 3 and 3 < 4) and the fourth does not (4
    // < 4 is false). A negative `times` has no upper end.
    const bool takes = index >= fault.nth && (fault.times < 0 || index < fault.nth + fault.times);
    if (takes && !decided) {
      decided = true;
      // A byte limit of 0 or more turns the fault into a short transfer that succeeds.
      verdict.fail = fault.most < 0;
      verdict.error = fault.error != 0 ? fault.error : DefaultError(call);
      verdict.most = fault.most;
    }
  }
  return verdict;
}

// The pointer is into the shared table, so it may be used only while the mutex is held.
OpenHandle* Find(Faults& faults, hooks::HandleKind kind, std::intptr_t handle) {
  for (std::size_t i = 0; i < faults.openCount; ++i) {
    if (faults.open[i].kind == kind && faults.open[i].handle == handle) return &faults.open[i];
  }
  return nullptr;
}

}  // namespace

namespace hooks {

Verdict OnPath(Call call, const char* path) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  return Decide(faults, call, path);
}

Verdict OnHandle(Call call, HandleKind kind, std::intptr_t handle) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  // A handle that is not in the table has no path: the call is still counted, but only rules with
  // an empty path can take it.
  const OpenHandle* open = Find(faults, kind, handle);
  return Decide(faults, call, open != nullptr ? open->path : nullptr);
}

void Opened(HandleKind kind, std::intptr_t handle, const char* path) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  if (faults.openCount == kMostOpenHandles) Refuse("more open handles than it keeps track of");
  OpenHandle& open = faults.open[faults.openCount++];
  open.kind = kind;
  open.handle = handle;
  // Paths longer than 4095 characters are cut to fit, and matching then sees the cut end.
  std::snprintf(open.path, sizeof open.path, "%s", path != nullptr ? path : "");
}

void Closed(HandleKind kind, std::intptr_t handle) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  // The table is kept dense by moving its last entry into the slot that is freed.
  OpenHandle* open = Find(faults, kind, handle);
  if (open == nullptr) return;  // opened before the faults were installed
  *open = faults.open[--faults.openCount];
}

std::uint64_t FileSizeLimit() {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  return faults.sizeLimit;
}

}  // namespace hooks

SystemCallFaults::SystemCallFaults() {
  Faults& faults = State();
  {
    const std::lock_guard<std::mutex> lock(faults.mutex);
    if (faults.installed) Refuse("only one object may be installed at a time");
    faults.installed = true;
    faults.rules.clear();
    faults.rules.reserve(kMostRules);
    faults.sizeLimit = UINT64_MAX;
    faults.counts = {};
    faults.openCount = 0;
  }
  // Installed only after the record is reset and the mutex released, so the first replaced call
  // finds a clean state and a free lock.
  hooks::Install();
}

SystemCallFaults::~SystemCallFaults() {
  // The system's calls go back before the rules are cleared. The mutex is not held here, and is
  // taken only for the clearing.
  hooks::Uninstall();
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  faults.installed = false;
  faults.rules.clear();
}

void SystemCallFaults::Inject(const Fault& fault) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  // The limit equals the room reserved at construction, so adding a rule does not move the
  // vector's storage.
  if (faults.rules.size() == kMostRules) Refuse("more rules than it keeps");
  faults.rules.push_back(Rule{fault});
}

void SystemCallFaults::LimitFileSize(std::uint64_t bytes) {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  faults.sizeLimit = bytes;
}

int SystemCallFaults::Count(Call call) const {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  return faults.counts[static_cast<std::size_t>(call)];
}

int SystemCallFaults::OpenHandles() const {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  return static_cast<int>(faults.openCount);
}

// Paths come in table order, not always in opening order: with A, B and C open, closing A leaves
// C, B.
std::vector<std::string> SystemCallFaults::OpenPaths() const {
  Faults& faults = State();
  const std::lock_guard<std::mutex> lock(faults.mutex);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < faults.openCount; ++i) paths.emplace_back(faults.open[i].path);
  return paths;
}

}  // namespace hovra::test
