// A fuzzer's kept inputs replayed in the test suite, without libFuzzer: every
// file of its past findings (fuzz/regressions/<fuzzer>/) and of its seed
// corpus (fuzz/corpus/<fuzzer>/) goes through its LLVMFuzzerTestOneInput,
// whose checks stop the program on a broken invariant. The directories come
// from HOVRA_FUZZ_INPUTS, separated by '|'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptInputs() {
  std::vector<fs::path> files;
  const std::string dirs = HOVRA_FUZZ_INPUTS;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find('|', start), dirs.size());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dirs.substr(start, end - start), error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    start = end + 1;
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, EveryKeptInputKeepsTheInvariants) {
  const std::vector<fs::path> files = KeptInputs();
  ASSERT_FALSE(files.empty()) << "no input in " << HOVRA_FUZZ_INPUTS;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "%s\n", file.filename().string().c_str());
    EXPECT_EQ(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        0);
  }
}

}  // namespace
