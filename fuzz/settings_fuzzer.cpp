// The settings file "hovra.cfg" with arbitrary bytes, under any letter case,
// removed, replaced, shortened or turned into a directory between the calls
// of Config_init, update_convfig (with arbitrary records) and GetConfigStru.
//
// Input: operations, a selector byte each, until the input ends. A model of
// the settings rules predicts after every call the in-memory record, the
// result and every byte of every file in the directory: the settings file
// holds the last record written or the default, and nothing else changes.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hovra/settings/settings.h"
#include "input_reader.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace {

using hovra::kConfigSize;
using hovra::fuzz::Check;
using hovra::fuzz::InputReader;
using Bytes = std::vector<unsigned char>;

// Spellings of the settings file, in the order a directory search delivers
// names that differ only in case.
constexpr const char* kVariants[] = {"HOVRA.CFG", "Hovra.Cfg", "hovra.cfg"};
constexpr const char* kExact = "hovra.cfg";

struct Model {
  Bytes record = Bytes(kConfigSize, 0);
  std::string path;  // name within the directory; empty before Config_init
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;

  bool Exists(const std::string& name) const {
    return files.count(name) != 0 || directories.count(name) != 0;
  }

  std::int32_t ConfigInit() {
    path = kExact;
    if (!Exists(kExact)) {
      for (const char* variant : kVariants) {
        if (Exists(variant)) {
          path = variant;
          break;
        }
      }
    }
    if (directories.count(path) != 0) return -1;
    Bytes defaults(kConfigSize);
    hovra::BuildDefaultConfig(defaults.data());
    auto it = files.find(path);
    if (it == files.end()) {
      files[path] = defaults;
      record = defaults;
    } else {
      record = it->second.size() >= kConfigSize ? Bytes(it->second.begin(), it->second.begin() + 52)
                                                : defaults;
    }
    return 0;
  }

  std::int32_t Update(const Bytes& host) {
    record = host;
    auto it = path.empty() ? files.end() : files.find(path);
    if (it == files.end()) return -1;
    if (it->second.size() < kConfigSize) it->second.resize(kConfigSize);
    std::copy(host.begin(), host.end(), it->second.begin());
    return 0;
  }
};

void ChangeFile(InputReader& in, Model& model, const std::string& dir) {
  const std::string name = kVariants[in.Byte() % 3];
  const std::string path = dir + name;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  model.files.erase(name);
  model.directories.erase(name);
  switch (in.Byte() % 3) {
    case 0:
      break;  // removed
    case 1:
      model.files[name] = in.Bytes(in.Byte());
      hovra::test::WriteBytes(path, model.files[name]);
      break;
    case 2:
      std::filesystem::create_directory(path, error);
      model.directories.insert(name);
      break;
  }
}

void CheckDirectory(const Model& model, const std::string& dir) {
  Check(hovra::test::SnapshotFiles(dir) == model.files, "every file holds what the model says");
  for (const std::string& name : model.directories) {
    struct stat info;
    Check(stat((dir + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode),
          "a directory in the file's place stays a directory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hovra::fuzz::ClearScratchDir();
  const std::string& dir = hovra::fuzz::ScratchDir();
  const int freeBefore = hovra::fuzz::LowestFreeDescriptor();
  InputReader in(data, size);
  hovra::SettingsState state;
  Model model;

  while (!in.Empty()) {
    switch (in.Byte() % 5) {
      case 0:
        Check(hovra::Config_init(state, dir.c_str()) == model.ConfigInit(), "Config_init's result");
        break;
      case 1: {
        Bytes record = in.Bytes(kConfigSize);
        record.resize(kConfigSize);
        Check(hovra::update_convfig(state, record.data()) == model.Update(record),
              "update_convfig's result");
        break;
      }
      case 2:
        Check(hovra::update_convfig(state, nullptr) == -1, "a null record is refused");
        break;
      case 3: {
        Bytes copy(kConfigSize + 8, 0xA5);
        hovra::GetConfigStru(state, copy.data());
        Check(std::equal(model.record.begin(), model.record.end(), copy.begin()) &&
                  copy[kConfigSize] == 0xA5 && copy.back() == 0xA5,
              "GetConfigStru copies exactly the record");
        break;
      }
      case 4:
        ChangeFile(in, model, dir);
        break;
    }
    Check(std::memcmp(state.record, model.record.data(), kConfigSize) == 0,
          "the in-memory record is the model's");
    CheckDirectory(model, dir);
  }
  Check(hovra::fuzz::LowestFreeDescriptor() == freeBefore, "no descriptor is left open");
  return 0;
}
