/*
 * Compares the tail of a path with an extension, folding ASCII case without the locale.
 */
#include "cli/common/file_extension.h"

#include <algorithm>

namespace hovra::cli {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasExtension(const std::string& path, const std::string& extension) {
  // Keeps the iterator below from starting before the path's first character.
  if (path.size() < extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

}  // namespace hovra::cli
