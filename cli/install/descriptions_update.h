// Adding or changing one grid's line in a grid directory's descriptions file
// ("gridfile.pm1": lines "name>description", read as the library reads
// them), keeping every other byte of the file as it was.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

// Why `description` cannot stand in a descriptions line: longer than the 59
// characters a record holds, or holding a '>', a line end or the byte 0x1A
// that ends the file. Empty when it can.
std::string WhyNotADescription(std::string_view description);

// `content` with the line of grid `name` (at most 12 characters) saying
// `description`: the line that the library takes for that name (the last
// one whose name, the text before the line's last '>' after any earlier
// '>', without trailing blanks, equals `name` in either letter case) is
// replaced, keeping its line end; without one a line is added after the last
// complete line, before any unterminated last line and any 0x1A, with the
// line end the file uses (CR LF when its first line ends so). Every other
// byte stays as it was.
std::string UpdateDescriptions(std::string_view content, std::string_view name,
                               std::string_view description);

}  // namespace hovra::cli
