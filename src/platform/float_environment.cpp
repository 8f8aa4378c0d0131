#include "hovra/platform/float_environment.h"

#include <cstring>

namespace hovra::os {

#if defined(HOVRA_FLOAT_ENVIRONMENT_X86) && defined(__i386__)

// The environment is 28 bytes in 32-bit protected mode, the control word at
// offset 0 and the status word at offset 4.
void MaskedFloatExceptions::RestoreX87(std::uint16_t control, std::uint16_t status) {
  unsigned char env[28];
  asm volatile("fnstenv %0" : "=m"(env) : : "memory");
  std::uint16_t now;
  std::memcpy(&now, env + 4, 2);
  const auto flags = static_cast<std::uint16_t>((now & ~kX87Flags) | (status & kX87Flags));
  std::memcpy(env, &control, 2);
  std::memcpy(env + 4, &flags, 2);
  asm volatile("fldenv %0" : : "m"(env) : "memory");
}

#endif

}  // namespace hovra::os
