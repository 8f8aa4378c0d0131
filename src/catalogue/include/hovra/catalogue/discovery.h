// Grid discovery: the directory searches that fill the grid table with the
// grid files of one directory, in priority order.
#pragma once

#include <string>
#include <vector>

#include "hovra/catalogue/grid_table.h"

namespace hovra {

// Why an entry that a pass's pattern matched was not catalogued.
enum class PassOver {
  kThirdCharacter,    // a lettered name without '9' or '3' in third place
  kLetteredName,      // the general pass leaves the lettered names alone
  kTwinPresent,       // a "99" name whose "03" twin exists
  kNameTooLong,       // more than 12 characters: the record cannot hold it
  kPathTooLong,       // the directory and the name exceed the platform's path limit
  kCannotOpen,        // not a regular file, or the system refused to open it
  kNoMagic,           // shorter than five bytes, or not "GEOID"
  kIncompleteHeader,  // ends before its header or its zone count
  kUnusableGeometry,  // a geometry field that cannot be interpolated
  kTableFull,         // 99 grid files were taken already
};

// One entry that discovery passed over, with the facts behind the reason
// in words (the system's reason, the faulty field, the file's length).
struct PassedOverEntry {
  std::string name;
  PassOver reason = PassOver::kTableFull;
  std::string detail;
};

// Collects the entries passed over, each once, with the reason of the
// first pass that matched it; entries that a later pass took are left out.
struct DiscoveryReport {
  std::vector<PassedOverEntry> entries;
};

// Runs the four lettered passes ("G??U*.G1", "G??P*.G1", "G??H*.G1",
// "G??A*.G1") and then the general pass ("*.g1") over `dir` (which ends in
// a separator; null: there is no directory, nothing is catalogued),
// appending each usable grid file from slot gridFileCount on, at most
// kMaxGridFiles in all. No file stays open. With a `report`, every entry a
// pattern matched and no pass took is listed in it, those met once the table
// was full included.
void DiscoverGridFiles(GridTable& table, const char* dir, DiscoveryReport* report = nullptr);

// Examines one file of `dir` and, when it is a usable zoned grid file,
// writes its record into slot gridFileCount and counts it. False, with the
// table unchanged, when the file is skipped; `skipped`, when given, then
// says why.
bool TakeGridFile(GridTable& table, const char* dir, const char* name,
                  PassedOverEntry* skipped = nullptr);

// Why no pass ever takes a file of name `name` (without its directory),
// whatever it holds: longer than 12 characters, not "*.g1" in either case, or
// a lettered name (G??A*.G1, G??H*.G1, G??P*.G1, G??U*.G1), which the general
// pass leaves to the lettered ones, without '9' or '3' in third place. Empty
// when some pass can take it.
std::string WhyNeverCatalogued(const std::string& name);

// The reason for a person, with its detail: "name longer than 12
// characters", "cannot be opened: Permission denied", ...
std::string DescribePassOver(const PassedOverEntry& entry);

}  // namespace hovra
