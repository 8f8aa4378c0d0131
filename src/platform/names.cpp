/*
 * Compares, matches, joins and orders names as plain bytes, without allocating or keeping state.
 * Everything but the joining folds letters through AsciiUpper, so the functions agree on which
 * letters are equal.
 */
#include "hovra/platform/names.h"

#include <cstring>

#include "hovra/platform/platform.h"

namespace hovra::os {

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  }
  // At least one name has ended here, so "ab" against "abc" compares the terminator with 'c' and
  // fails.
  return *a == *b;
}

bool WildcardMatch(const char* pattern, const char* name) {
  // Greedy matching with one backtrack point: the most recent '*' and the
  // name position it currently absorbs up to. Linear in practice, never
  // recursive, so hostile names cannot exhaust the stack.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != '\0' && (*pattern == '?' || AsciiUpper(*pattern) == AsciiUpper(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // For "*ab" on "aab", 'b' fails at index 1, so the star absorbs one 'a' and matching
      // restarts there.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool JoinPath(const char* dir, const char* name, char* out, std::size_t capacity) {
  const std::size_t dirLength = std::strlen(dir);
  const std::size_t nameLength = std::strlen(name);
  if (capacity == 0) return false;
  // Equality fails too: lengths 3 and 4 need a capacity of 8.
  if (dirLength + nameLength >= capacity) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, dir, dirLength);
  std::memcpy(out + dirLength, name, nameLength + 1);
  return true;
}

bool DeliveredBefore(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so bytes above 0x7F sort after ASCII even where char is signed.
    const unsigned char ua = static_cast<unsigned char>(AsciiUpper(a[i]));
    const unsigned char ub = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached only by names equal after folding: "A" precedes "a".
  return a < b;
}

}  // namespace hovra::os
