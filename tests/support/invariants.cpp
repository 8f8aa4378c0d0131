/*
 * Takes two readings that a test can compare before and after a call: the process's open
 * descriptor count and a directory's file contents.
 */
#include "support/invariants.h"

#include <dirent.h>

#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

namespace hovra::test {

int OpenDescriptorCount() {
  DIR* stream = opendir("/proc/self/fd");
  if (stream == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(stream);
  return count - 1;  // the stream's own descriptor
}

FileSnapshot SnapshotFiles(const std::string& dir) {
  FileSnapshot files;
  // Passing an error code makes a directory that cannot be opened yield an empty snapshot instead
  // of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_regular_file(error)) {
      files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    }
  }
  return files;
}

}  // namespace hovra::test
