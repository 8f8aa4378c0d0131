// The built shared library, copied into a directory of the test's choosing
// and loaded from there, so that the test sees it exactly as a host does:
// its own directory, its own process-wide state for as long as it is loaded.
#pragma once

#include <string>
#include <vector>

#include "hovra32.h"
#include "support/table_names.h"

namespace hovra::test {

// Path of the shared library that the build produced, and its file name.
std::string BuiltLibraryPath();
std::string LibraryFileName();

class SharedLibrary {
 public:
  // Copies the built library into `dir` (which ends in '/') and loads it by
  // `loadPath`, the copy's absolute path when empty.
  explicit SharedLibrary(const std::string& dir, const std::string& loadPath = "");
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Address of an exported name, or null.
  void* Find(const char* name) const;

  // The exported functions, in ordinal order.
  decltype(&::CheckZone) CheckZone = nullptr;
  decltype(&::ClearUsedFiles) ClearUsedFiles = nullptr;
  decltype(&::CloseAGridFile) CloseAGridFile = nullptr;
  decltype(&::Config_init) Config_init = nullptr;
  decltype(&::DisableTrnFile) DisableTrnFile = nullptr;
  decltype(&::EnableTrnFile) EnableTrnFile = nullptr;
  decltype(&::GetConfigStru) GetConfigStru = nullptr;
  decltype(&::GetDirGeoHt) GetDirGeoHt = nullptr;
  decltype(&::GetGridFileTbl) GetGridFileTbl = nullptr;
  decltype(&::GetIntvl) GetIntvl = nullptr;
  decltype(&::GetUnitCnt) GetUnitCnt = nullptr;
  decltype(&::GetUsedFiles) GetUsedFiles = nullptr;
  decltype(&::NewAGridFile) NewAGridFile = nullptr;
  decltype(&::ProcessIntTable) ProcessIntTable = nullptr;
  decltype(&::SecondPhaseWrite) SecondPhaseWrite = nullptr;
  decltype(&::SetIntvl) SetIntvl = nullptr;
  decltype(&::ThirdPhaseWrite) ThirdPhaseWrite = nullptr;
  decltype(&::WriteZoneTable) WriteZoneTable = nullptr;
  decltype(&::update_convfig) update_convfig = nullptr;
  decltype(&::hovra_init) hovra_init = nullptr;
  decltype(&::hovra_init_new) hovra_init_new = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace hovra::test
