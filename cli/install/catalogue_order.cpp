/*
 * Ranks file names by the lettered pattern they match, ignoring case, and sorts by that rank, with
 * os::DeliveredBefore deciding between names of equal rank.
 */
#include "cli/install/catalogue_order.h"

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

int DiscoveryPass(std::string_view name) {
  // The lettered patterns G??U*.G1, G??P*.G1, G??H*.G1 and G??A*.G1.
  constexpr std::string_view kLetters = "UPHA";
  constexpr std::string_view kEnd = ".G1";
  // At least seven characters, so that name[3] lies before the suffix.
  if (name.size() < 4 + kEnd.size() || os::AsciiUpper(name[0]) != 'G') return 4;
  for (std::size_t i = 0; i < kEnd.size(); ++i) {
    if (os::AsciiUpper(name[name.size() - kEnd.size() + i]) != kEnd[i]) return 4;
  }
  // The letter's index is the pass: "g12p.g1" gives 1, and an unlisted letter gives 4, behind them
  // all.
  const std::size_t pass = kLetters.find(os::AsciiUpper(name[3]));
  return pass == std::string_view::npos ? 4 : static_cast<int>(pass);
}

bool CataloguedBefore(std::string_view a, std::string_view b) {
  const int passA = DiscoveryPass(a);
  const int passB = DiscoveryPass(b);
  if (passA != passB) return passA < passB;
  return os::DeliveredBefore(a, b);
}

}  // namespace hovra::cli
