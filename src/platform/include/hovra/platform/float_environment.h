// The floating-point exceptions of a host program, held off for the span of
// one library call. A host may run with invalid-operation, divide-by-zero or
// overflow exceptions unmasked (Free Pascal and Delphi programs start so), and
// positions and file contents can be anything: an ordered comparison of a
// NaN, an overflow or a huge float-to-int conversion would then trap inside
// the library. Every exported function computes behind one
// MaskedFloatExceptions, but for the lookups whose arithmetic cannot trap:
// for a host that unmasks any exception, all exceptions masked, and on return
// the host's control words and status flags exactly as they were, so a call
// traps nothing and leaves no flag behind; a host that masks everything
// already is left as it is. Rounding, precision and denormal modes are left
// as the host set them, so results are bit for bit those of a host that
// masks everything itself.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE__)
#define HOVRA_FLOAT_ENVIRONMENT_X86 1
#else
#include <cfenv>
#endif

namespace hovra::os {

#if defined(HOVRA_FLOAT_ENVIRONMENT_X86)

// On x86 the library's arithmetic runs in SSE (MXCSR). On 32-bit x86 the
// x87 unit is used as well (doubles are returned on its stack, runtime
// functions may compute there), so its control and status words are held
// too; 64-bit code of the library never touches it. A host that already
// masks every exception cannot be trapped: it pays for reading the control
// words and nothing else, and sees the flags a call raises as it would from
// any other arithmetic. A host that unmasks any exception gets every
// exception masked for the call and its control words and flags back
// exactly as they were, so the call leaves nothing behind.
class MaskedFloatExceptions {
 public:
  // Reads the host's control words and, where any exception is unmasked,
  // saves the host's state and masks every exception.
  MaskedFloatExceptions() noexcept {
    asm volatile("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
    guarding_ = (mxcsr_ & kSseMasks) != kSseMasks;
#if defined(__i386__)
    asm volatile("fnstcw %0" : "=m"(x87Control_) : : "memory");
    guarding_ = guarding_ || (x87Control_ & kX87Masks) != kX87Masks;
#endif
    if (!guarding_) return;
    const std::uint32_t masked = mxcsr_ | kSseMasks;
    asm volatile("ldmxcsr %0" : : "m"(masked) : "memory");
#if defined(__i386__)
    asm volatile("fnstsw %0" : "=m"(x87Status_) : : "memory");
    if ((x87Control_ & kX87Masks) != kX87Masks) {
      const auto maskedX87 = static_cast<std::uint16_t>(x87Control_ | kX87Masks);
      asm volatile("fldcw %0" : : "m"(maskedX87) : "memory");
    }
#endif
  }
  // Where the constructor masked: puts back the host's control words and
  // status flags; flags raised in between are dropped.
  ~MaskedFloatExceptions() {
    if (!guarding_) return;
#if defined(__i386__)
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    if ((status & kX87Flags) != (x87Status_ & kX87Flags)) {
      RestoreX87(x87Control_, x87Status_);
    } else if ((x87Control_ & kX87Masks) != kX87Masks) {
      asm volatile("fldcw %0" : : "m"(x87Control_) : "memory");
    }
#endif
    asm volatile("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
  }
  MaskedFloatExceptions(const MaskedFloatExceptions&) = delete;
  MaskedFloatExceptions& operator=(const MaskedFloatExceptions&) = delete;

 private:
  static constexpr std::uint32_t kSseMasks = 0x1F80;  // MXCSR bits 7-12
#if defined(__i386__)
  static constexpr std::uint16_t kX87Masks = 0x003F;  // control word bits 0-5
  // Status word: the six flags, the stack fault, the summary bit and the
  // busy bit that mirrors it.
  static constexpr std::uint16_t kX87Flags = 0x80FF;
  // Loads the x87 environment with `control` and the flags of `status`,
  // keeping the register stack as it is.
  static void RestoreX87(std::uint16_t control, std::uint16_t status);
  std::uint16_t x87Control_ = 0;
  std::uint16_t x87Status_ = 0;
#endif
  std::uint32_t mxcsr_ = 0;
  bool guarding_ = false;  // some exception was unmasked on entry
};

#else

// Elsewhere through <cfenv>: the environment saved with every exception
// masked and the flags clear, and loaded back on return.
class MaskedFloatExceptions {
 public:
  MaskedFloatExceptions() noexcept { std::feholdexcept(&host_); }
  ~MaskedFloatExceptions() { std::fesetenv(&host_); }
  MaskedFloatExceptions(const MaskedFloatExceptions&) = delete;
  MaskedFloatExceptions& operator=(const MaskedFloatExceptions&) = delete;

 private:
  std::fenv_t host_;
};

#endif

}  // namespace hovra::os
