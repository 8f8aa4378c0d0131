// A long pseudo-random sequence of all 21 exported calls, with valid and
// invalid arguments, among them outputs where no write succeeds. After every
// call: the grid files and the descriptions file are byte for byte as they
// were, "hovra.cfg" holds the last record written or the default, and
// exactly the handles are open that the compressor's calls leave open (the
// source and output handles the host holds, and the scratch file); a handle
// given back is closed exactly when the host holds it. In-process
// the full output is injected and the handles are counted through the
// platform layer's system calls; through the loaded shared library (POSIX)
// it is a full device node and the descriptors are counted by the system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hovra/platform/platform.h"
#include "hovra/settings/settings.h"
#include "robustness/library_hosts.h"
#include "support/full_device.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::TempDir;
using Bytes = std::vector<unsigned char>;

Bytes WavyGrid(float lonOrigin, float latOrigin) {
  hovra::test::ZonedGrid grid;
  grid.geometry = {24, 10, lonOrigin, 0.5f, latOrigin, 0.5f};
  grid.bases = {1.0f, 2.0f, 3.0f, 4.0f};
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col <= 24; ++col) {
      grid.Cell(col, row) = static_cast<std::int16_t>(col == 5 ? 32767 : 50 * col - 30 * row);
    }
  }
  return hovra::test::ZonedGridBytes(grid);
}

// The sequence on the library of `host` (library_hosts.h); `fullOutput` is an
// output path where no write succeeds.
template <typename Host>
class CallSequence {
 public:
  CallSequence(const Host& host, std::string fullOutput)
      : host_(host), library_(dir_.path()), cd_(work_.path()), fullOutput_(std::move(fullOutput)) {
    dir_.Write("G03U0001.G1", WavyGrid(-80.0f, 30.0f));
    dir_.Write("area.g1", WavyGrid(170.0f, -10.0f));
    dir_.Write("gridfile.pm1", std::string("G03U0001.G1>first\narea.g1>across\n"));
    work_.Write("source.grd", hovra::test::FloatGridBytes(hovra::test::MakeFloatGrid(
                                  {24, 10, 0.0f, 1.0f, 0.0f, 1.0f}, [](int col, int row) {
                                    return 10.0f + 0.125f * static_cast<float>(col) - 0.25f * row;
                                  })));
    hostFile_ = hovra::os::CreateOrTruncate(work_.Path("host.log").c_str());
    readOnly_ = hovra::test::SnapshotFiles(dir_.path());
    readOnly_.erase(hovra::test::LibraryFileName());  // a loaded library's copy, not read as a file
    baseline_ = host_.OpenHandles();
  }
  ~CallSequence() { hovra::os::Close(hostFile_); }

  void Step() {
    switch (Pick(21)) {
      case 0:
        library_.hovra_init_new();
        break;
      case 1:
        EXPECT_EQ(library_.hovra_init(), 0);
        break;
      case 2:
        library_.ClearUsedFiles();
        break;
      case 3:
        Lookup();
        break;
      case 4: {
        GridFileRecord record;
        library_.GetGridFileTbl(Slot(), &record);
        break;
      }
      case 5: {
        GridFileRecord record;
        char name[13];
        library_.GetUsedFiles(Slot(), name, &record);
        break;
      }
      case 6: {
        const std::int32_t result = library_.Config_init();
        EXPECT_EQ(result, 0);
        if (!settings_) settings_ = Defaults();
        break;
      }
      case 7: {
        ConfigStru record;
        library_.GetConfigStru(&record);
        break;
      }
      case 8: {
        Bytes record(hovra::kConfigSize);
        for (unsigned char& b : record) b = static_cast<unsigned char>(Pick(256));
        const std::int32_t result =
            library_.update_convfig(reinterpret_cast<const ConfigStru*>(record.data()));
        EXPECT_EQ(result, settings_ ? 0 : -1);
        if (settings_) settings_ = record;
        break;
      }
      case 9: {
        const std::int32_t h = library_.EnableTrnFile(SourcePath());
        if (h >= 0) sources_.insert(h);
        source_ = h;
        break;
      }
      case 10:
        GiveBack(HandleToGive(source_), [&](std::int32_t h) { return library_.DisableTrnFile(h); });
        source_ = -1;
        break;
      case 11:
        library_.GetUnitCnt(SourcePath());
        break;
      case 12: {
        std::int32_t rows, cols;
        library_.GetIntvl(&rows, &cols);
        break;
      }
      case 13:
        library_.SetIntvl(Count());
        break;
      case 14:
        library_.CheckZone(Count(), Count());
        break;
      case 15: {
        const std::int32_t h = library_.NewAGridFile(Pick(3) == 0 ? fullOutput_.c_str() : "out.g1");
        if (h >= 0) {
          outputs_.insert(h);
          scratchOpen_ = true;
        }
        output_ = h;
        break;
      }
      case 16: {
        std::int32_t rows, cols;
        library_.SecondPhaseWrite(Count(), Count(), &rows, &cols);
        break;
      }
      case 17:
        library_.WriteZoneTable(Count(), Count());
        break;
      case 18: {
        std::int32_t rows, cols;
        library_.ThirdPhaseWrite(&rows, &cols);
        break;
      }
      case 19:
        library_.ProcessIntTable(Count() * 3, Count());
        break;
      case 20:
        GiveBack(HandleToGive(output_), [&](std::int32_t h) { return library_.CloseAGridFile(h); });
        output_ = -1;
        scratchOpen_ = false;
        break;
    }
  }

  void CheckInvariants() {
    hovra::test::FileSnapshot expected = readOnly_;
    if (settings_) expected["hovra.cfg"] = *settings_;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    names.erase(hovra::test::LibraryFileName());
    std::set<std::string> expectedNames;
    for (const auto& [name, bytes] : expected) {
      expectedNames.insert(name);
      ASSERT_EQ(hovra::test::ReadBytes(dir_.Path(name)), bytes) << name;
    }
    ASSERT_EQ(names, expectedNames);
    const int held = static_cast<int>(sources_.size() + outputs_.size()) + (scratchOpen_ ? 1 : 0);
    ASSERT_EQ(host_.OpenHandles(), baseline_ + held);
  }

  // The host closes what it holds; then nothing of the library stays open.
  void Finish() {
    library_.CloseAGridFile(output_);
    for (std::int32_t h : outputs_) library_.CloseAGridFile(h);
    for (std::int32_t h : sources_) library_.DisableTrnFile(h);
    EXPECT_EQ(host_.OpenHandles(), baseline_);
  }

 private:
  std::int32_t Pick(std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random_);
  }
  std::int32_t Slot() { return Pick(112) - 6; }
  std::int32_t Count() { return Pick(8) - 1; }
  const char* SourcePath() { return Pick(4) == 0 ? "missing.grd" : "source.grd"; }

  // A handle for DisableTrnFile or CloseAGridFile: mostly the current one,
  // else none, any one the host holds, one it has given back already (whose
  // number the library may since have given again, or taken for its scratch
  // file), or a file the host opened itself.
  std::int32_t HandleToGive(std::int32_t current) {
    const auto any = [&](const std::set<std::int32_t>& handles) {
      auto it = handles.begin();
      std::advance(it, Pick(static_cast<std::int32_t>(handles.size())));
      return *it;
    };
    std::set<std::int32_t> held = sources_;
    held.insert(outputs_.begin(), outputs_.end());
    switch (Pick(8)) {
      case 0:
        return -1;
      case 1:
        return held.empty() ? current : any(held);
      case 2:
        return givenBack_.empty() ? current : any(givenBack_);
      case 3:
        return hostFile_;
      default:
        return current;
    }
  }

  // Gives `h` back through `close`, which closes it exactly when the host
  // holds it: a source and an output handle alike.
  template <typename Close>
  void GiveBack(std::int32_t h, Close close) {
    const bool held = sources_.count(h) + outputs_.count(h) > 0;
    EXPECT_EQ(close(h), held ? 0 : -1) << "handle " << h;
    if (!held) return;
    sources_.erase(h);
    outputs_.erase(h);
    givenBack_.insert(h);
  }

  static Bytes Defaults() {
    Bytes record(hovra::kConfigSize);
    hovra::BuildDefaultConfig(record.data());
    return record;
  }

  void Lookup() {
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                     INFINITY,
                                     360.0,
                                     -180.0,
                                     90.0,
                                     -90.0000001,
                                     -75.0,
                                     32.0,
                                     175.0,
                                     -175.0};
    const double lon = Pick(3) == 0 ? special[Pick(10)] : -200.0 + Pick(4000) * 0.1;
    const double lat = Pick(3) == 0 ? special[Pick(10)] : -95.0 + Pick(1900) * 0.1;
    double height = 0.0;
    unsigned char kind = 0xEE;
    const std::int32_t slot = library_.GetDirGeoHt(lon, lat, &height, &kind);
    const bool inRange = std::fabs(lon) <= 360.0 && std::fabs(lat) <= 90.0;
    EXPECT_EQ(slot >= 0, inRange) << lon << " " << lat;
    EXPECT_LT(slot, HOVRA_TABLE_SLOTS);
  }

  const Host& host_;
  TempDir dir_;
  TempDir work_;
  typename Host::Library library_;
  hovra::test::CurrentDir cd_;
  const std::string fullOutput_;
  int baseline_ = 0;  // handles open before the first call
  std::mt19937 random_{20261222};
  hovra::test::FileSnapshot readOnly_;
  std::optional<Bytes> settings_;  // what hovra.cfg must hold, once it exists
  std::set<std::int32_t> sources_;
  std::set<std::int32_t> outputs_;
  std::set<std::int32_t> givenBack_;                   // handles given back since they were held
  hovra::os::Handle hostFile_ = hovra::os::kNoHandle;  // a file of the host's own
  std::int32_t source_ = -1;
  std::int32_t output_ = -1;
  bool scratchOpen_ = false;
};

template <typename Host>
void RunSequence(const Host& host, const std::string& fullOutput) {
  CallSequence<Host> sequence(host, fullOutput);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    sequence.Step();
    sequence.CheckInvariants();
    if (::testing::Test::HasFatalFailure()) return;
  }
  sequence.Finish();
}

TEST(CallSequence, InvariantsHoldAfterEveryCall) {
  hovra::test::InProcessHost host;
  host.faults.Inject({.call = hovra::test::Call::kWrite, .path = "full.g1"});
  RunSequence(host, "full.g1");
}

#if !defined(_WIN32)
TEST(SharedLibraryCallSequence, InvariantsHoldAfterEveryCall) {
  TempDir devices;
  if (!hovra::test::MakeFullDevice(devices.Path("full"))) {
    GTEST_SKIP() << hovra::test::FullDeviceFailure();
  }
  const hovra::test::SharedLibraryHost host;
  RunSequence(host, devices.Path("full"));
}
#endif

}  // namespace
