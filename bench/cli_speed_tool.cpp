// Helpers of bench/cli_speed.sh:
//
//   cli_speed_tool positions N FILE   N positions "lon lat", lon -100...-80,
//                                     lat 30...45, fixed seed
//   cli_speed_tool zoned GTX FILE     the GTX grid as a zoned hovra grid
//   cli_speed_tool pgm GTX FILE       the GTX grid as a GeographicLib PGM
//   cli_speed_tool synthetic FILE     a synthetic global 15-minute GTX grid,
//                                     for when no real one is installed
//   cli_speed_tool floor              parse-and-print floor: reads "lon lat"
//                                     lines from stdin, writes one number a
//                                     line (their sum, 4 decimals), through
//                                     std::from_chars / std::to_chars with
//                                     1 MiB reads and writes
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtx_grid.h"

namespace {

int Positions(long count, const char* path) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> lon(-100.0, -80.0), lat(30.0, 45.0);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  for (long i = 0; i < count; ++i) std::fprintf(out, "%.6f %.6f\n", lon(random), lat(random));
  return std::fclose(out) == 0 ? 0 : 1;
}

int Convert(const char* kind, const char* gtxPath, const char* outPath) {
  hovra::bench::GtxGrid grid;
  std::string error;
  if (!hovra::bench::ReadGtx(gtxPath, grid, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<unsigned char> bytes;
  if (std::strcmp(kind, "zoned") == 0) {
    int n = 0;
    std::int64_t clamped = 0;
    bytes = hovra::bench::ZonedGridFromGtx(grid, n, clamped);
    std::printf("zoned grid: %dx%d zones, %lld cells held at the int16 limits\n", n, n,
                static_cast<long long>(clamped));
  } else {
    bytes = hovra::bench::PgmFromGtx(grid);
  }
  return hovra::bench::WriteFile(outPath, bytes) ? 0 : 1;
}

int Floor() {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> in(2 * kBlock);
  std::string out;
  std::size_t carried = 0;
  while (true) {
    const std::size_t got = std::fread(in.data() + carried, 1, kBlock, stdin);
    const std::size_t filled = carried + got;
    const char* p = in.data();
    const char* end = p + filled;
    const char* lastFeed = static_cast<const char*>(memrchr(p, '\n', filled));
    const char* stop = got == 0 ? end : (lastFeed == nullptr ? p : lastFeed + 1);
    out.clear();
    while (p < stop) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', stop - p));
      const char* lineEnd = feed == nullptr ? stop : feed;
      double lon = 0, lat = 0;
      const auto first = std::from_chars(p, lineEnd, lon);
      const char* q = first.ptr;
      while (q < lineEnd && (*q == ' ' || *q == '\t' || *q == ',')) ++q;
      std::from_chars(q, lineEnd, lat);
      char text[64];
      const auto printed =
          std::to_chars(text, text + sizeof text, lon + lat, std::chars_format::fixed, 4);
      out.append(text, printed.ptr);
      out.push_back('\n');
      p = lineEnd + 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    carried = static_cast<std::size_t>(end - stop);
    std::memmove(in.data(), stop, carried);
    if (got == 0) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "positions") == 0) {
    return Positions(std::atol(argv[2]), argv[3]);
  }
  if (argc == 4 && (std::strcmp(argv[1], "zoned") == 0 || std::strcmp(argv[1], "pgm") == 0)) {
    return Convert(argv[1], argv[2], argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], "synthetic") == 0) {
    const hovra::bench::GtxGrid grid = hovra::bench::SyntheticGlobalGrid();
    return hovra::bench::WriteFile(argv[2], hovra::bench::GtxBytes(grid)) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "floor") == 0) return Floor();
  std::fprintf(stderr,
               "usage: cli_speed_tool positions N FILE | zoned GTX FILE | pgm GTX FILE | "
               "synthetic FILE | floor\n");
  return 2;
}
