/*
 * Turns the engine's two lists, PassedOver() and ShortGrids(), into text for people.
 * DirectoryNotes spells out each entry, while WarnAboutDirectory only counts them in one line and
 * points at `hovra grids` for the reasons. Both have nothing to say when the two lists are empty.
 * WarnAboutBuiltInAnswers stands apart: it works from a count its caller passes, not from the
 * engine.
 */
#include "cli/common/directory_notes.h"

#include <cstring>

#include "cli/common/messages.h"
#include "cli/common/terminal_text.h"

namespace hovra::cli {

namespace {

std::string SlotName(const GeoidEngine& engine, std::int32_t slot) {
  ::GridFileRecord record;
  if (!engine.GetRecord(slot, &record)) return "";
  // The length is bounded by the array, so a name that fills it without a terminating zero is not
  // read past its end.
  return std::string(record.name, ::strnlen(record.name, sizeof record.name));
}

std::string DescribeShortGrid(const GeoidEngine& engine, const ShortGridFile& grid) {
  std::string text = SlotName(engine, grid.slot) + " (slot " + std::to_string(grid.slot) +
                     "): " + std::to_string(grid.fileBytes) + " bytes, its header calls for " +
                     std::to_string(grid.expectedBytes) + "; ";
  // Column 0 of row 0 is the first node, so a gap that starts there leaves none to read.
  if (grid.firstMissingCol == 0 && grid.firstMissingRow == 0) {
    return text + "every node reads as missing";
  }
  return text + "nodes from column " + std::to_string(grid.firstMissingCol) + " of row " +
         std::to_string(grid.firstMissingRow) + " on read as missing";
}

}  // namespace

bool HasDirectoryNotes(const GeoidEngine& engine) {
  return !engine.PassedOver().empty() || !engine.ShortGrids().empty();
}

std::string DirectoryNotes(const GeoidEngine& engine, bool escapeText) {
  std::string text;
  if (!engine.PassedOver().empty()) {
    text += "Not catalogued:\n";
    for (const PassedOverFile& entry : engine.PassedOver()) {
      text += "  ";
      // Name and reason go through the escaping together; the indent and the line feed are added
      // outside it and stay as layout.
      AppendShown(text, entry.name + ": " + entry.reason, escapeText);
      text += "\n";
    }
  }
  if (!engine.ShortGrids().empty()) {
    text += "Shorter than their headers:\n";
    for (const ShortGridFile& grid : engine.ShortGrids()) {
      text += "  ";
      AppendShown(text, DescribeShortGrid(engine, grid), escapeText);
      text += "\n";
    }
  }
  return text;
}

void WarnAboutDirectory(const GeoidEngine& engine, const char* command) {
  if (!HasDirectoryNotes(engine)) return;
  const std::size_t passed = engine.PassedOver().size();
  const std::size_t shortGrids = engine.ShortGrids().size();
  std::string what;
  if (passed > 0) {
    what = passed == 1 ? "1 file was not catalogued"
                       : std::to_string(passed) + " files were not catalogued";
  }
  if (shortGrids > 0) {
    // One passed-over file and two short grids give "1 file was not catalogued and 2 grid files
    // are shorter than their headers".
    if (!what.empty()) what += " and ";
    what += shortGrids == 1
                ? "1 grid file is shorter than its header"
                : std::to_string(shortGrids) + " grid files are shorter than their headers";
  }
  PrintMessage(command, "warning: in " + engine.Directory() + " " + what + "; 'hovra grids --dir " +
                            engine.Directory() + "' says why (--quiet: no warning)");
}

void WarnAboutBuiltInAnswers(const char* command, std::int64_t answers, const char* unit) {
  if (answers == 0) return;
  // `unit` comes in the singular: 3 with "pixel" reads "3 pixels".
  PrintMessage(command, "warning: the built-in model answered " + std::to_string(answers) + " " +
                            unit + (answers == 1 ? "" : "s") +
                            ": whole metres on a 10-degree grid, tens of metres off");
}

}  // namespace hovra::cli
