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
  bind(hovra_init_new, "hovra_init_new");
  bind(hovra_init, "hovra_init");
  bind(GetGridFileTbl, "GetGridFileTbl");
  bind(GetUsedFiles, "GetUsedFiles");
  bind(ClearUsedFiles, "ClearUsedFiles");
  bind(GetDirGeoHt, "GetDirGeoHt");
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::Find(const char* name) const { return dlsym(handle_, name); }

}  // namespace hovra::test
