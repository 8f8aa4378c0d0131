#include "hovra/platform/float_environment.h"

#include <cstring>

namespace hovra::os {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE__)

// On x86 the state is in two places: MXCSR for SSE, where the library's
// arithmetic runs, and the x87 control and status words, which runtime
// functions may still use. Reading and writing the control words costs a few
// cycles; the full x87 environment is loaded only when x87 code raised a flag
// that the host had not.
namespace {

constexpr std::uint32_t kSseMasks = 0x1F80;  // invalid ... precision, bits 7-12
constexpr std::uint32_t kSseFlags = 0x003F;  // their flags, bits 0-5
constexpr std::uint16_t kX87Masks = 0x003F;  // control word bits 0-5
// Status word: the six flags, the stack fault, the summary bit and the busy
// bit that mirrors it.
constexpr std::uint16_t kX87Flags = 0x80FF;

std::uint32_t ReadMxcsr() {
  std::uint32_t value;
  asm volatile("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

void WriteMxcsr(std::uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

std::uint16_t ReadX87Control() {
  std::uint16_t value;
  asm volatile("fnstcw %0" : "=m"(value) : : "memory");
  return value;
}

void WriteX87Control(std::uint16_t value) { asm volatile("fldcw %0" : : "m"(value) : "memory"); }

std::uint16_t ReadX87Status() {
  std::uint16_t value;
  asm volatile("fnstsw %0" : "=m"(value) : : "memory");
  return value;
}

// Loads the x87 environment with `control` and the flags of `status`,
// keeping the stack as it is now. The environment is 28 bytes, control word
// at 0 and status word at 4, in 32-bit and 64-bit mode alike.
void RestoreX87(std::uint16_t control, std::uint16_t status) {
  unsigned char env[28];
  asm volatile("fnstenv %0" : "=m"(env) : : "memory");
  std::uint16_t now;
  std::memcpy(&now, env + 4, 2);
  const std::uint16_t flags = static_cast<std::uint16_t>((now & ~kX87Flags) | (status & kX87Flags));
  std::memcpy(env, &control, 2);
  std::memcpy(env + 4, &flags, 2);
  asm volatile("fldenv %0" : : "m"(env) : "memory");
}

}  // namespace

MaskedFloatExceptions::MaskedFloatExceptions() noexcept
    : mxcsr_(ReadMxcsr()), x87Control_(ReadX87Control()), x87Status_(ReadX87Status()) {
  const std::uint32_t quiet = (mxcsr_ | kSseMasks) & ~kSseFlags;
  if (quiet != mxcsr_) WriteMxcsr(quiet);
  if ((x87Control_ & kX87Masks) != kX87Masks) {
    WriteX87Control(static_cast<std::uint16_t>(x87Control_ | kX87Masks));
  }
}

MaskedFloatExceptions::~MaskedFloatExceptions() {
  const std::uint16_t status = ReadX87Status();
  if ((status & kX87Flags) != (x87Status_ & kX87Flags)) {
    RestoreX87(x87Control_, x87Status_);
  } else if ((x87Control_ & kX87Masks) != kX87Masks) {
    WriteX87Control(x87Control_);
  }
  if (ReadMxcsr() != mxcsr_) WriteMxcsr(mxcsr_);
}

#else

MaskedFloatExceptions::MaskedFloatExceptions() noexcept { std::feholdexcept(&host_); }

MaskedFloatExceptions::~MaskedFloatExceptions() { std::fesetenv(&host_); }

#endif

}  // namespace hovra::os
