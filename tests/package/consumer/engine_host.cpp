// A C++ host of the installed batch engine: one lookup over the directory
// given (an empty one, so the built-in model answers).
#include <cstdio>

#include "hovra_engine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const hovra::GeoidEngine engine(argv[1]);
  const hovra::EngineAnswer answer = engine.Lookup(-75.25, 40.125);
  std::printf("height %.4f kind %d slot %d\n", answer.height, static_cast<int>(answer.kind),
              static_cast<int>(answer.slot));
  return answer.slot < 0 ? 1 : 0;
}
