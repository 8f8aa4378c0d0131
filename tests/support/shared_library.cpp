/*
 * Copies the built library into a directory, loads it and fills one function pointer per export.
 * The platform branches supply the same five helpers, Load, Copy, LoadError, Symbol and Unload, so
 * the class itself has no platform code. The constructor copies before it loads, and throws when a
 * step fails or an export is missing. The function pointers are good only until the destructor
 * unloads the library.
 */
#include "support/shared_library.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace hovra::test {

namespace {

#if defined(_WIN32)
// Through the wide functions, which take paths beyond 260 characters in the
// "\\?\" form.
std::wstring Wide(const std::string& path) {
  // One extra element leaves room for the terminator, which the conversion writes because its
  // input length is -1.
  std::wstring wide(path.size() + 1, L'\0');
  const int length =
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  // The returned length counts the terminator, so a path of 10 wide characters returns 11 and is
  // cut to 10; a failed conversion returns 0 and gives an empty string.
  wide.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  return wide;
}
void* Load(const std::string& path) { return LoadLibraryW(Wide(path).c_str()); }
void Copy(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing file, matching overwrite_existing in the other branch.
  if (!CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE)) {
    throw std::runtime_error("cannot copy the library to " + to);
  }
}
std::string LoadError() { return "LoadLibrary error " + std::to_string(GetLastError()); }
void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void Unload(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NOW makes unresolved symbols fail the load itself rather than a later call, and RTLD_LOCAL
// keeps the library's symbols out of the lookups of libraries loaded later.
void* Load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
// To be called only straight after a failed Load: dlerror returns null when there is no error to
// report.
std::string LoadError() { return std::string("dlopen: ") + dlerror(); }
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void Unload(void* handle) { dlclose(handle); }
void Copy(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}
#endif

}  // namespace

std::string BuiltLibraryPath() { return HOVRA_BUILT_LIBRARY; }

std::string LibraryFileName() {
  return std::filesystem::path(BuiltLibraryPath()).filename().string();
}

SharedLibrary::SharedLibrary(const std::string& dir, const std::string& loadPath) {
  // The names are joined without a separator, which is why `dir` must end in '/'.
  const std::string copy = dir + LibraryFileName();
  Copy(BuiltLibraryPath(), copy);
  handle_ = Load(loadPath.empty() ? copy : loadPath);
  if (handle_ == nullptr) throw std::runtime_error(LoadError());
  const auto bind = [this](auto& function, const char* name) {
    // `function` is a reference to a member pointer, so the reference is stripped to get the
    // pointer type that the untyped address is cast to.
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
  if (handle_ != nullptr) Unload(handle_);
}

void* SharedLibrary::Find(const char* name) const { return Symbol(handle_, name); }

}  // namespace hovra::test
