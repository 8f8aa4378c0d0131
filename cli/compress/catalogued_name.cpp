/*
 * Tells why the catalogue would pass over a file name, testing its length, then its ending, then
 * the third character of a lettered name, so the first rule broken is the one reported.
 */
#include "cli/compress/catalogued_name.h"

#include "grid/records.h"
#include "platform/names.h"

namespace hovra::cli {

namespace {

constexpr const char* kLetteredPatterns[] = {"G??U*.G1", "G??P*.G1", "G??H*.G1", "G??A*.G1"};

bool IsLettered(const std::string& name) {
  for (const char* pattern : kLetteredPatterns) {
    if (os::WildcardMatch(pattern, name.c_str())) return true;
  }
  return false;
}

}  // namespace

std::string WhyNeverCatalogued(const std::string& fileName) {
  constexpr std::size_t kLongestName = kNameSize - 1;
  if (fileName.size() > kLongestName) {
    return "it is longer than " + std::to_string(kLongestName) + " characters";
  }
  if (!os::WildcardMatch("*.g1", fileName.c_str()))
    return "it does not end in .g1 (in either case)";
  // A lettered match has a fourth character, so index 2 exists.
  if (IsLettered(fileName) && fileName[2] != '9' && fileName[2] != '3') {
    return "a name with G first and A, H, P or U fourth needs 9 or 3 third";
  }
  return "";
}

}  // namespace hovra::cli
