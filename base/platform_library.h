// Libraries loaded at run time (ICU, libedit, libpq), the one place that
// knows dlopen and LoadLibrary: a feature whose library is not there falls
// back to its plain form.
#pragma once

#include <string>

namespace platform {

// A loaded library, or null with `why` (the loader's words).
void* OpenLibrary(const char* name, std::string* why = nullptr);
// A function or object of `library` by name, null when it has none.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// FindSymbol as the function pointer it is.
template <typename F>
bool Find(void* library, const char* name, F* fn) {
  *fn = reinterpret_cast<F>(FindSymbol(library, name));
  return *fn != nullptr;
}

// A function of a library the program needs now and then (a file dialog, a
// drop), loaded at the first call and kept: starts do not pay for it. Null
// when the library or the function is missing.
template <typename F>
F LateFind(const char* library, const char* name) {
  F fn = nullptr;
  if (void* lib = OpenLibrary(library)) Find(lib, name, &fn);
  return fn;
}

}  // namespace platform
