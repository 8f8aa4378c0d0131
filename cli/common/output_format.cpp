/*
 * Turns format names into Format values and writes text fields so that their content cannot pass
 * for a separator or the end of a record.
 */
#include "cli/common/output_format.h"

namespace hovra::cli {

bool ParseFormat(std::string_view text, bool allowTable, Format& format) {
  if (text == "tsv") {
    format = Format::kTsv;
  } else if (text == "csv") {
    format = Format::kCsv;
  } else if (text == "table" && allowTable) {
    format = Format::kTable;
  } else {
    // `format` keeps its earlier value here.
    return false;
  }
  return true;
}

void AppendTextField(std::string& out, std::string_view text, Format format) {
  if (format == Format::kCsv) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      out.append(text);
      return;
    }
    AppendQuotedField(out, text);
    return;
  }
  // Each byte is replaced singly, so CR LF becomes two blanks.
  for (const char c : text) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

void AppendQuotedField(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    // The text a"b comes out as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace hovra::cli
