// Adding or changing one grid's line in a grid directory's descriptions file
// ("gridfile.pm1": lines "name>description", read as the library reads
// them), keeping every other byte of the file as it was; and the checks of
// the names and descriptions that go into such a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hovra::cli {

// The most bytes of description a grid record holds.
inline constexpr std::size_t kLongestDescription = 59;

// Why `name` cannot be a grid's name in the directory and in a descriptions
// line: empty, holding a path separator ('/' or '\\'), or holding a line
// feed, a carriage return, '>', the byte 0x1A that ends the file, or a zero
// byte. Empty when it can.
std::string WhyNotAGridName(std::string_view name);

// Why `description` cannot stand in a descriptions line: longer than the 59
// bytes a record holds, or holding a '>', a line end, a zero byte or the
// byte 0x1A that ends the file. Empty when it can.
std::string WhyNotADescription(std::string_view description);

// `text` made into a description: every '>', line feed, carriage return,
// zero byte and 0x1A replaced by '_', and cut to at most 59 bytes at the
// end of a UTF-8 character (a byte sequence that is not UTF-8 is cut at any
// byte).
std::string MakeDescription(std::string_view text);

// Whether `line` (one line of the file, without its line feed) names the
// grid `name` as the library reads it: the text before the line's last '>',
// after any earlier '>', up to its first zero byte, without trailing blanks,
// equals `name` in either ASCII letter case. A line without '>' names none.
bool LineNamesGrid(std::string_view line, std::string_view name);

// `content` with the line of grid `name` (at most 12 characters) saying
// `description`: the line that the library takes for that name (the last
// one that LineNamesGrid takes, among the lines the library reads: those
// ending in a line feed before any 0x1A) is replaced, keeping its line end;
// without one a line is added after the last complete line, before any
// unterminated last line and any 0x1A, with the line end the file uses (CR
// LF when its first line ends so). Every other byte stays as it was.
std::string UpdateDescriptions(std::string_view content, std::string_view name,
                               std::string_view description);

}  // namespace hovra::cli
