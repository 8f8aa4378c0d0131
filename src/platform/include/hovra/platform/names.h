// Name handling shared by every platform: ASCII case folding, wildcard
// matching and joining a directory with a file name.
#pragma once

#include <cstddef>

namespace hovra::os {

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Equality of two zero-terminated names, ASCII letters compared without case.
bool EqualsIgnoringCase(const char* a, const char* b);

// Whether `name` matches `pattern` as a whole: '?' matches any one character,
// '*' any run of characters (none included), letters match in either case.
bool WildcardMatch(const char* pattern, const char* name);

// Writes the directory part of `path`, up to and including its last
// `separator`, into `out`. False, with `out` empty, when the path has no
// separator or its directory does not fit in `capacity`.
bool CutToDirectory(const char* path, char separator, char* out, std::size_t capacity);

// Writes `dir` followed directly by `name` into `out`; false, with `out`
// empty, when the result and its terminating zero exceed `capacity`.
bool JoinPath(const char* dir, const char* name, char* out, std::size_t capacity);

}  // namespace hovra::os
