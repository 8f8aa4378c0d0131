// The library's exported functions called in-process, on the frame's one
// process-wide state (hovra/frame/library_state.h) linked into the test
// program: the faults injected into the program's system calls
// (system_call_faults.h) reach them, as they cannot reach a library loaded
// from disk. Its members are SharedLibrary's, so that test code written for
// one runs on the other. A program that includes this links hovra_frame.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "hovra/frame/library_state.h"
#include "hovra32.h"
#include "support/table_names.h"

namespace hovra::test {

class InProcessLibrary {
 public:
  // Gives the process-wide state the fresh start of a newly loaded library,
  // with `dir` (ending in the separator) as the library's directory; empty
  // for a directory the library cannot know.
  explicit InProcessLibrary(const std::string& dir) { Reset(dir); }
  // Empties the state again, its directory unknown.
  ~InProcessLibrary() { Reset(""); }
  InProcessLibrary(const InProcessLibrary&) = delete;
  InProcessLibrary& operator=(const InProcessLibrary&) = delete;

  // The exported functions, in ordinal order.
  decltype(&::CheckZone) CheckZone = &::CheckZone;
  decltype(&::ClearUsedFiles) ClearUsedFiles = &::ClearUsedFiles;
  decltype(&::CloseAGridFile) CloseAGridFile = &::CloseAGridFile;
  decltype(&::Config_init) Config_init = &::Config_init;
  decltype(&::DisableTrnFile) DisableTrnFile = &::DisableTrnFile;
  decltype(&::EnableTrnFile) EnableTrnFile = &::EnableTrnFile;
  decltype(&::GetConfigStru) GetConfigStru = &::GetConfigStru;
  decltype(&::GetDirGeoHt) GetDirGeoHt = &::GetDirGeoHt;
  decltype(&::GetGridFileTbl) GetGridFileTbl = &::GetGridFileTbl;
  decltype(&::GetIntvl) GetIntvl = &::GetIntvl;
  decltype(&::GetUnitCnt) GetUnitCnt = &::GetUnitCnt;
  decltype(&::GetUsedFiles) GetUsedFiles = &::GetUsedFiles;
  decltype(&::NewAGridFile) NewAGridFile = &::NewAGridFile;
  decltype(&::ProcessIntTable) ProcessIntTable = &::ProcessIntTable;
  decltype(&::SecondPhaseWrite) SecondPhaseWrite = &::SecondPhaseWrite;
  decltype(&::SetIntvl) SetIntvl = &::SetIntvl;
  decltype(&::ThirdPhaseWrite) ThirdPhaseWrite = &::ThirdPhaseWrite;
  decltype(&::WriteZoneTable) WriteZoneTable = &::WriteZoneTable;
  decltype(&::update_convfig) update_convfig = &::update_convfig;
  decltype(&::hovra_init) hovra_init = &::hovra_init;
  decltype(&::hovra_init_new) hovra_init_new = &::hovra_init_new;

 private:
  static void Reset(const std::string& dir) {
    if (dir.size() >= sizeof g_library.moduleDirectory) {
      throw std::length_error("library directory too long: " + dir);
    }
    g_library = LibraryState{};
    std::memcpy(g_library.moduleDirectory, dir.c_str(), dir.size() + 1);
    g_library.moduleDirectoryKnown = !dir.empty();
  }
};

}  // namespace hovra::test
