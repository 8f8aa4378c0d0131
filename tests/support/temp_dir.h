// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

namespace hovra::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in the platform's separator.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + name; }

  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
  void Write(const std::string& name, const std::string& text) const;
  void MakeDir(const std::string& name) const;
  void Remove(const std::string& name) const;

 private:
  std::string path_;
};

// Makes `dir` the current directory for the lifetime of the object, then
// returns to the one before.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::string previous_;
};

// Whole-file helpers for any path.
std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool FileExists(const std::string& path);

// The process runs as root, for whom file permissions do not stop an open
// (on Windows: read-only files can be opened for writing, as under Wine run
// by root).
bool RunningAsRoot();

}  // namespace hovra::test
