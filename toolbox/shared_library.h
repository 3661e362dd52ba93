// A Debian library the toolbox loads (dlopen) when it is first needed instead of with the
// toolbox: most processes never need it, and every library loaded at start is time
// spent by every process.
#pragma once
#include <dlfcn.h>

#include <string>

namespace tb {

// The library of that soname, loaded and kept loaded; NULL with *error saying why not.
inline void* LoadSharedLibrary(const char* soname, std::string* error) {
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    *error = why ? why : "dlopen failed";
  }
  return h;
}

// A function of a loaded library, as the pointer type of `f`; when it is missing, `f`
// stays NULL and *error (if still empty) names it.
template <class F>
void FindFunction(void* library, const char* soname, const char* name, F* f, std::string* error) {
  *f = reinterpret_cast<F>(::dlsym(library, name));
  if (!*f && error->empty()) *error = std::string(soname) + " has no " + name;
}

}  // namespace tb
