// The library's own file names in every mix of ASCII letter case: a
// lettered grid name with its "99" form beside it, a name of the general
// pass, the descriptions file and the settings file are found as Windows
// finds them, on every file system.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "hovra/catalogue/descriptions.h"
#include "hovra/lookup/initialise.h"
#include "hovra/settings/settings.h"
#include "support/grid_writer.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

// Where the grids lie: -80 ... -68.5 E, 30 ... 34.5 N.
constexpr test::FixtureGeometry kArea{24, 10, -80.0f, 0.5f, 30.0f, 0.5f};

// `name` with its letters in every combination of upper and lower case.
std::vector<std::string> CaseMixes(const std::string& name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::isalpha(static_cast<unsigned char>(name[i]))) letters.push_back(i);
  }
  std::vector<std::string> mixes;
  for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
    std::string mix = name;
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      const auto c = static_cast<unsigned char>(mix[letters[bit]]);
      mix[letters[bit]] = static_cast<char>((mask >> bit) & 1 ? std::toupper(c) : std::tolower(c));
    }
    mixes.push_back(mix);
  }
  return mixes;
}

std::vector<std::string> Catalogue(const std::string& dir) {
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir.c_str());
  std::vector<std::string> names;
  for (std::int32_t slot = 0; slot < table.gridFileCount; ++slot) {
    names.emplace_back(table.slots[slot].name);
  }
  return names;
}

TEST(NameCase, GridNamesInEveryMix) {
  // A lettered name, with its "99" form beside it that gives way to it in
  // any case, and a name of the general pass.
  for (const std::string& mix : CaseMixes("G03U0001.G1")) {
    TempDir dir;
    dir.Write(mix, test::FlatGridBytes(kArea, 1.0f));
    dir.Write("G99U0001.G1", test::FlatGridBytes(kArea, 2.0f));
    EXPECT_EQ(Catalogue(dir.path()), (Names{mix, "built_in geo"})) << mix;
  }
  const std::vector<std::string> general = CaseMixes("area.g1");
  ASSERT_EQ(general.size(), 32u);
  for (const std::string& mix : general) {
    TempDir dir;
    dir.Write(mix, test::FlatGridBytes(kArea, 1.0f));
    EXPECT_EQ(Catalogue(dir.path()), (Names{mix, "built_in geo"})) << mix;
  }
}

TEST(NameCase, DescriptionsFileInEveryMix) {
  const std::vector<std::string> mixes = CaseMixes(kDescriptionsFileName);
  ASSERT_EQ(mixes.size(), 1024u);
  TempDir dir;
  dir.Write("G03U0001.G1", test::FlatGridBytes(kArea, 1.0f));
  for (const std::string& mix : mixes) {
    SCOPED_TRACE(mix);
    dir.Write(mix, std::string("g03u0001.g1>found as ") + mix + "\n");
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, dir.path().c_str());
    EXPECT_EQ(std::string(table.slots[0].description), "found as " + mix);
    dir.Remove(mix);
  }
}

TEST(NameCase, SettingsFileInEveryMix) {
  const std::vector<std::string> mixes = CaseMixes(kSettingsFileName);
  ASSERT_EQ(mixes.size(), 256u);
  std::vector<unsigned char> stored(kConfigSize, 0x11);
  std::vector<unsigned char> update(kConfigSize, 0x22);
  for (const std::string& mix : mixes) {
    TempDir dir;
    dir.Write(mix, stored);
    SettingsState state;
    ASSERT_EQ(Config_init(state, dir.path().c_str()), 0) << mix;
    EXPECT_EQ(std::vector<unsigned char>(state.record, state.record + kConfigSize), stored) << mix;
    ASSERT_EQ(update_convfig(state, update.data()), 0) << mix;
    EXPECT_EQ(test::SnapshotFiles(dir.path()), (test::FileSnapshot{{mix, update}})) << mix;
  }
}

}  // namespace
}  // namespace hovra
