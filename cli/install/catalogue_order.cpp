#include "cli/install/catalogue_order.h"

#include <string>

#include "hovra/platform/names.h"

namespace hovra::cli {

int DiscoveryPass(std::string_view name) {
  constexpr const char* kLetteredPatterns[] = {"G??U*.G1", "G??P*.G1", "G??H*.G1", "G??A*.G1"};
  const std::string text(name);
  for (int pass = 0; pass < 4; ++pass) {
    if (os::WildcardMatch(kLetteredPatterns[pass], text.c_str())) return pass;
  }
  return 4;
}

bool CataloguedBefore(std::string_view a, std::string_view b) {
  const int passA = DiscoveryPass(a);
  const int passB = DiscoveryPass(b);
  if (passA != passB) return passA < passB;
  return os::DeliveredBefore(a, b);
}

}  // namespace hovra::cli
