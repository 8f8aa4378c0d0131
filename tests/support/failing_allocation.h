// Allocation failure on demand. The program that links failing_allocation.cpp
// replaces the global operator new: while a FailingAllocations object lives,
// every allocation through it fails (std::bad_alloc, or null from the
// nothrow forms), as when memory has run out.
#pragma once

#include <cstdint>

namespace hovra::test {

class FailingAllocations {
 public:
  FailingAllocations();
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were refused since this object was made.
  std::uint64_t refused() const;

 private:
  std::uint64_t before_;
};

}  // namespace hovra::test
