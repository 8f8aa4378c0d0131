// The floating-point exceptions of a host program, held off for the span of
// one library call. A host may run with invalid-operation, divide-by-zero or
// overflow exceptions unmasked (Free Pascal and Delphi programs start so), and
// positions and file contents can be anything: an ordered comparison of a
// NaN, an overflow or a huge float-to-int conversion would then trap inside
// the library. Every exported function computes behind one
// MaskedFloatExceptions: all exceptions masked, the status flags clear, and
// on return the host's control words and flags exactly as they were, so a
// call raises nothing and leaves no flag behind. Rounding, precision and
// denormal modes are left as the host set them, so results are bit for bit
// those of a host that masks everything itself.
#pragma once

#include <cstdint>

#if !((defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE__))
#include <cfenv>
#endif

namespace hovra::os {

class MaskedFloatExceptions {
 public:
  // Saves the host's floating-point state, then masks every exception and
  // clears the status flags (SSE and x87 on x86).
  MaskedFloatExceptions() noexcept;
  // Puts back the host's control words and status flags; flags raised in
  // between are dropped.
  ~MaskedFloatExceptions();
  MaskedFloatExceptions(const MaskedFloatExceptions&) = delete;
  MaskedFloatExceptions& operator=(const MaskedFloatExceptions&) = delete;

 private:
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE__)
  std::uint32_t mxcsr_ = 0;
  std::uint16_t x87Control_ = 0;
  std::uint16_t x87Status_ = 0;
#else
  std::fenv_t host_;
#endif
};

}  // namespace hovra::os
