// Output formats of the commands: tab- or comma-separated fields, and for
// people an aligned table.
#pragma once

#include <string>
#include <string_view>

namespace hovra::cli {

enum class Format { kTable, kTsv, kCsv };

// "tsv", "csv" and, where `allowTable`, "table".
bool ParseFormat(std::string_view text, bool allowTable, Format& format);

// The field separator of kTsv and kCsv.
inline char Separator(Format format) { return format == Format::kCsv ? ',' : '\t'; }

// Appends a text field. CSV quotes a field that holds a comma, a quote or a
// line break, doubling its quotes; TSV and the table turn tabs and line
// breaks into blanks, so that a field never splits a record.
void AppendTextField(std::string& out, std::string_view text, Format format);

// Appends `text` as a quoted CSV field, its quotes doubled.
void AppendQuotedField(std::string& out, std::string_view text);

}  // namespace hovra::cli
