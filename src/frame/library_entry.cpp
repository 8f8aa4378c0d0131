// The library's process-wide state and its load hook, which records the
// directory of the library file before the host can call anything.
#include "hovra/frame/library_state.h"
#include "hovra/platform/platform.h"

namespace hovra {

constinit LibraryState g_library;

}  // namespace hovra

#if defined(_WIN32)

#include <windows.h>

// Process attach computes the module directory; detach does no work of its own.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    hovra::g_library.moduleDirectoryKnown = hovra::os::GetModuleDirectory(
        hovra::g_library.moduleDirectory, sizeof hovra::g_library.moduleDirectory);
  }
  return TRUE;
}

#else

namespace {

// Runs when the shared library is loaded; there is no unload work.
__attribute__((constructor)) void OnLibraryLoad() {
  hovra::g_library.moduleDirectoryKnown = hovra::os::GetModuleDirectory(
      hovra::g_library.moduleDirectory, sizeof hovra::g_library.moduleDirectory);
}

}  // namespace

#endif
