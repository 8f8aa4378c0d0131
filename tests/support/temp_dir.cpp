/*
 * Creates and removes the scratch directories that tests work in, and reads and writes whole files
 * there as raw bytes. A directory's path is stored with its separator at the end, so names are
 * simply appended to it. Setting up throws when it fails, while the destructors swallow errors,
 * since throwing there would end the program. The check for root decides whether a test can rely
 * on file permissions at all.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hovra::test {

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

TempDir::TempDir() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = std::filesystem::current_path();
  std::random_device entropy;
  // Two draws from random_device, one in the upper half, make up the 64-bit seed, so that test
  // processes running side by side seldom try the same names.
  std::mt19937_64 random((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
  // A failure for another reason, such as a base that cannot be written, also uses up an attempt,
  // so it ends in the exception below and not in an endless loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("hovra-test-" + std::to_string(random() % 1000000000000ULL));
    // create_directory is false when the name is taken, so each test owns its own.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      if (path_.back() != kSeparator) path_ += kSeparator;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  WriteBytes(Path(name), bytes);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  WriteBytes(Path(name), std::vector<unsigned char>(text.begin(), text.end()));
}

void TempDir::MakeDir(const std::string& name) const {
  std::filesystem::create_directory(Path(name));
}

void TempDir::Remove(const std::string& name) const { std::filesystem::remove(Path(name)); }

// The old directory is saved in the initialiser, before the body changes it; if the change throws,
// no destructor runs and the process has not moved.
CurrentDir::CurrentDir(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

CurrentDir::~CurrentDir() {
  std::error_code ignored;  // the directory may be gone; nothing to do then
  std::filesystem::current_path(previous_, ignored);
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file; tests that must
  // tell them apart use FileExists.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps, since a failed open leaves the stream failed through the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

bool RunningAsRoot() {
#if defined(_WIN32)
  // Windows itself honours the read-only attribute, but Wine run by root maps
  // it to permissions that root ignores: try it once.
  static const bool ignored = [] {
    TempDir dir;
    const std::string path = dir.Path("probe");
    WriteBytes(path, {});
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool opened = file != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(file);
    // Made writable again so that the attribute cannot keep TempDir's destructor from deleting the
    // probe, a failure that would go unseen.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return opened;
  }();
  return ignored;
#else
  return geteuid() == 0;
#endif
}

}  // namespace hovra::test
