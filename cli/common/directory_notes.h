// What a grid directory holds that lookups do not use as it stands: entries
// that discovery passed over, and catalogued grids whose files end early.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "hovra_engine.h"

namespace hovra::cli {

// Whether the engine's directory holds anything to note.
bool HasDirectoryNotes(const GeoidEngine& engine);

// The notes for a person, after the grid table: one line for each entry
// passed over, with its reason, and for each short grid file, which nodes
// read as missing; names and reasons escaped (cli/common/terminal_text.h) when
// `escapeText`. Empty when there is nothing to note.
std::string DirectoryNotes(const GeoidEngine& engine, bool escapeText);

// One warning line on standard error when the directory holds anything to
// note, pointing at `hovra grids`.
void WarnAboutDirectory(const GeoidEngine& engine, const char* command);

// One warning line on standard error when the built-in model answered any
// of the command's positions (`unit`: "position", "pixel"), which it does
// in whole metres on a 10-degree grid; nothing when `answers` is 0.
void WarnAboutBuiltInAnswers(const char* command, std::int64_t answers, const char* unit);

}  // namespace hovra::cli
