// Text that comes from files (grid names, descriptions, input lines) shown
// to a person: on a terminal, or in a message on standard error, control
// characters must not reach the terminal, where an escape sequence could
// rewrite the screen or the window title, and a zero byte must not cut the
// text short.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hovra::cli {

// Whether `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

// `text` with every byte that could control a terminal written as \xHH (two
// upper-case hex digits): the C0 controls 0x00 ... 0x1F (tab and line feed
// included), DEL 0x7F, the C1 controls U+0080 ... U+009F in their UTF-8 form,
// and every byte that is not part of a well-formed UTF-8 sequence (which an
// 8-bit terminal could take for a C1 control). Well-formed UTF-8 of other
// characters, ASCII text among it, is kept as it is.
std::string EscapeControls(std::string_view text);

// Appends `text` to `out`, escaped as EscapeControls does when `escape`.
void AppendShown(std::string& out, std::string_view text, bool escape);

}  // namespace hovra::cli
