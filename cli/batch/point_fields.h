// The fields of one line of a point file: separated by runs of blanks, or
// by one tab, comma or semicolon each, with RFC 4180 quoting (a field in
// double quotes may hold the separator, and "" for each quote it holds).
// Blanks around an unquoted field are not part of it; a '#' outside quotes
// starts a comment that runs to the end of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hovra::cli {

enum class FieldSeparator {
  kPerLine,  // commas when the line holds one outside quotes, else blanks
  kBlanks,
  kTab,
  kComma,
  kSemicolon,
};

// A blank around a field: a space, a carriage return, and a tab unless
// tabs separate the fields (`separator` '\t').
inline bool IsBlank(char c, char separator) {
  return c == ' ' || c == '\r' || (c == '\t' && separator != '\t');
}

// Where `line` holds `c` outside double quotes and before any comment (a
// '#' outside quotes); npos for nowhere. The one scan of a line's quoting
// that the separator's choice and the layout's both make; a quote opens
// a quoted field only at the start of a field.
std::size_t FindOutsideQuotes(std::string_view line, char c);

// The separator character of `separator` (0 for blanks) in `line`: for
// kPerLine, ',' when the line holds a comma outside quotes and before any
// comment, else 0.
char SeparatorIn(FieldSeparator separator, std::string_view line);

struct Field {
  std::string_view text;  // without its quotes; unquoted, without blanks around it
  bool quoted = false;
  bool doubledQuotes = false;  // `text` holds "" for each quote of the value
  bool number = false;         // unquoted, and the whole of it reads as ParseNumber reads it
  double value = 0.0;          // then its value
};

// Walks the fields of one line.
struct FieldSplitter {
  const char* p = nullptr;
  const char* end = nullptr;
  char separator = 0;        // 0: runs of blanks
  bool readNumbers = true;   // fields that are numbers are read (Field::number)
  bool more = true;          // a field may follow
  bool badQuote = false;     // a quote that does not close, or text straight after one that does
  bool hashField = false;    // the next field may start with '#' (a row of a table with a
                             // header whose first field does, "#7")
  std::string_view comment;  // from its '#' on, without trailing blanks; empty for none
};

// Starts splitting `line` at separator `separator` (0 for blanks); without
// `readNumbers` no field is read as a number, which is quicker when only
// the fields' text is wanted.
FieldSplitter SplitFields(std::string_view line, char separator, bool readNumbers = true);

// The next field into `field`; false once there is none (or a quote is
// bad, which `badQuote` then tells).
bool NextField(FieldSplitter& splitter, Field& field);

// Appends the value of `field` to `out`: its text with each "" as one quote.
void AppendFieldValue(std::string& out, const Field& field);

}  // namespace hovra::cli
