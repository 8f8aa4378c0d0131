// A file that the test process cannot open for writing while the object
// lives. Write permission is removed; where that does not stop this process
// (root, or Wine run by root), the file is made immutable as well (the
// Linux attribute, set through the chattr program from under Wine). Undone
// when the object goes, so the file can be removed.
#pragma once

#include <string>

namespace hovra::test {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Whether an open for writing now fails; when not, why() says what was
  // tried, for the test's skip message.
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool ok_ = false;
  std::string why_;
};

// Whether this process can open `path` for writing (it is not changed).
bool CanOpenForWriting(const std::string& path);

}  // namespace hovra::test
