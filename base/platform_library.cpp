#include "base/platform_library.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/platform_win.h"
#else
#include <dlfcn.h>
#endif

namespace platform {

#ifdef _WIN32
void* OpenLibrary(const char* name, std::string* why) {
  // The program's folder and the system's, never the current one or PATH:
  // a DLL lying beside a list or a script is not loaded for it.
  HMODULE h = LoadLibraryExW(Widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!h && why) *why = std::string(name) + ": " + SystemErrorText(GetLastError());
  return reinterpret_cast<void*>(h);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const char* name, std::string* why) {
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!h && why) {
    const char* e = dlerror();
    *why = e ? e : name;
  }
  return h;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) {
  if (library) dlclose(library);
}
#endif

}  // namespace platform
