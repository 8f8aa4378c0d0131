/*
 * Replaces the program's global operator new and delete with forms built on malloc and free, which
 * a process-wide flag can make fail. A guard object raises the flag while it lives and reports
 * refusals as the difference between a running counter and its value at construction.
 */
#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace hovra::test {

namespace {

std::atomic<bool> g_failing{false};
std::atomic<std::uint64_t> g_refused{0};

void* Allocate(std::size_t size) {
  if (g_failing.load()) {
    g_refused.fetch_add(1);
    return nullptr;
  }
  // malloc may return null for size 0, which would look like a refusal, so one byte is requested
  // instead.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

FailingAllocations::FailingAllocations() : before_(g_refused.load()) { g_failing.store(true); }

// The flag does not count guards: with two alive, the first destroyed ends the failures for both.
FailingAllocations::~FailingAllocations() { g_failing.store(false); }

std::uint64_t FailingAllocations::refused() const { return g_refused.load() - before_; }

}  // namespace hovra::test

// The program's allocation functions. Memory comes from malloc, so every
// form frees with free.
void* operator new(std::size_t size) {
  void* p = hovra::test::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return hovra::test::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return hovra::test::Allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
