#include "support/shared_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace hovra::test {

std::string BuiltLibraryPath() { return HOVRA_BUILT_LIBRARY; }

SharedLibrary::SharedLibrary(const std::string& dir, const std::string& loadPath) {
  const std::string copy = dir + std::filesystem::path(BuiltLibraryPath()).filename().string();
  std::filesystem::copy_file(BuiltLibraryPath(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  handle_ = dlopen(loadPath.empty() ? copy.c_str() : loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  const auto bind = [this](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(Find(name));
    if (function == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  };
  bind(CheckZone, "CheckZone");
  bind(ClearUsedFiles, "ClearUsedFiles");
  bind(CloseAGridFile, "CloseAGridFile");
  bind(Config_init, "Config_init");
  bind(DisableTrnFile, "DisableTrnFile");
  bind(EnableTrnFile, "EnableTrnFile");
  bind(GetConfigStru, "GetConfigStru");
  bind(GetDirGeoHt, "GetDirGeoHt");
  bind(GetGridFileTbl, "GetGridFileTbl");
  bind(GetIntvl, "GetIntvl");
  bind(GetUnitCnt, "GetUnitCnt");
  bind(GetUsedFiles, "GetUsedFiles");
  bind(NewAGridFile, "NewAGridFile");
  bind(ProcessIntTable, "ProcessIntTable");
  bind(SecondPhaseWrite, "SecondPhaseWrite");
  bind(SetIntvl, "SetIntvl");
  bind(ThirdPhaseWrite, "ThirdPhaseWrite");
  bind(WriteZoneTable, "WriteZoneTable");
  bind(update_convfig, "update_convfig");
  bind(hovra_init, "hovra_init");
  bind(hovra_init_new, "hovra_init_new");
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::Find(const char* name) const { return dlsym(handle_, name); }

std::vector<std::string> TableNames(const SharedLibrary& library) {
  std::vector<std::string> names;
  for (int slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    GridFileRecord record;
    if (library.GetGridFileTbl(slot, &record) == 1) names.emplace_back(record.name);
  }
  return names;
}

}  // namespace hovra::test
