// What must hold after any call of the library, measured from outside it:
// the process's open descriptors, and the bytes of the files in a directory.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hovra::test {

// The number of descriptors the process has open (the entries of
// /proc/self/fd, less the one that lists them); -1 when it cannot be told.
int OpenDescriptorCount();

// Every regular file directly in `dir`, by name, with its bytes.
using FileSnapshot = std::map<std::string, std::vector<unsigned char>>;
FileSnapshot SnapshotFiles(const std::string& dir);

}  // namespace hovra::test
