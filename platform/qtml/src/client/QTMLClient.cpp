// The client layer: each QuickTime function looks its entry point up in qtmlclient.so once
// and forwards to it. The library is looked for where DESIGN asks: the path in QUORVANE_QTML
// when that is set (and nowhere else), otherwise beside the module that holds this layer,
// then by the dynamic loader's default search.

#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr const char kLibraryName[] = "qtmlclient.so";

struct LoadedLibrary {
  void* handle = nullptr;
  std::string path;
};

void* TryOpen(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

LoadedLibrary LoadLibrary() {
  LoadedLibrary lib;
  if (const char* forced = std::getenv("QUORVANE_QTML"); forced && *forced) {
    if ((lib.handle = TryOpen(forced))) lib.path = forced;
    return lib;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&QTMLClientIsAvailable), &info) && info.dli_fname) {
    std::string module = info.dli_fname;
    std::string::size_type slash = module.rfind('/');
    if (slash != std::string::npos) {
      std::string candidate = module.substr(0, slash + 1) + kLibraryName;
      if ((lib.handle = TryOpen(candidate))) {
        lib.path = candidate;
        return lib;
      }
    }
  }
  if ((lib.handle = TryOpen(kLibraryName))) lib.path = kLibraryName;
  return lib;
}

const LoadedLibrary& Library() {
  // Loaded once and kept for the life of the process, as modules keep QuickTime.
  static const LoadedLibrary lib = LoadLibrary();
  return lib;
}

void* Resolve(const char* name) {
  const LoadedLibrary& lib = Library();
  return lib.handle ? dlsym(lib.handle, name) : nullptr;
}

}  // namespace

bool QTMLClientIsAvailable() { return Library().handle != nullptr; }

const char* QTMLClientPath() { return Library().path.c_str(); }

extern "C" {
#define QTML_FN(ret, name, params, args, fail)                          \
  ret name params {                                                     \
    using Entry = ret(*) params;                                        \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(#name)); \
    if (!entry) return fail;                                            \
    return entry args;                                                  \
  }
#define QTML_VOID(name, params, args)                                   \
  void name params {                                                    \
    using Entry = void(*) params;                                       \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(#name)); \
    if (entry) entry args;                                              \
  }
#include "qtml/QTMLFunctions.inc"
#undef QTML_FN
#undef QTML_VOID
}
