// regsvr MODULE      registers the module (calls its DllRegisterServer)
// regsvr -u MODULE   unregisters it (DllUnregisterServer)
//
// Only a module that marks itself self-registering is called: it must export the symbol
// OLESelfRegister holding, or pointing to, the text "AM20".

#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "com/Activation.h"
#include "com/Com.h"
#include "com/Registry.h"
#include "graph/FilterMapper.h"
#include "win32/Library.h"

namespace {

bool MarkedSelfRegistering(HMODULE module) {
  void* marker = reinterpret_cast<void*>(GetProcAddress(module, "OLESelfRegister"));
  if (marker == nullptr) return false;
  Dl_info info{};
  ElfW(Sym)* symbol = nullptr;
  if (dladdr1(marker, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 ||
      symbol == nullptr)
    return false;
  // The text itself ...
  if (symbol->st_size == 5) return std::memcmp(marker, "AM20", 5) == 0;
  // ... or a pointer to it.
  if (symbol->st_size == sizeof(const char*)) {
    const char* text = *static_cast<const char* const*>(marker);
    return text != nullptr && std::strcmp(text, "AM20") == 0;
  }
  return false;
}

// Why a module did not load, in words that say what to do.
std::string LoadProblem(const char* path, DWORD error) {
  const char* loader = dlerror();  // read once: a second call answers null
  struct stat st {};
  if (::stat(path, &st) != 0) return "there is no such file";
  if (!S_ISREG(st.st_mode)) return "it is not a file";
  char magic[4] = {};
  std::FILE* file = std::fopen(path, "rb");
  const bool elf = file != nullptr && std::fread(magic, 1, 4, file) == 4 &&
                   std::memcmp(magic,
                               "\x7f"
                               "ELF",
                               4) == 0;
  if (file != nullptr) std::fclose(file);
  if (!elf)
    return "it is not a module (a shared library); give the path of a filter module such as "
           "pspexport.ax";
  if (error == ERROR_BAD_EXE_FORMAT) return "it is damaged (cut short?); install it again";
  return std::string("a library it needs cannot be loaded (") + (loader ? loader : "unknown") + ")";
}

int Usage() {
  std::fprintf(stderr, "usage: regsvr [-u] MODULE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (argv[i][0] == '-')
      return Usage();
    else if (path == nullptr)
      path = argv[i];
    else
      return Usage();
  }
  if (path == nullptr) return Usage();
  (void)&CreateFilterMapper;  // the mapper's class object comes with the graph library

  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::printf("regsvr: cannot load %s: %s\n", path, LoadProblem(path, GetLastError()).c_str());
    return 3;
  }
  if (!MarkedSelfRegistering(module)) {
    std::printf("regsvr: %s is not marked as a self-registering module\n", path);
    FreeLibrary(module);
    return 4;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, entry));
  if (call == nullptr) {
    std::printf("regsvr: %s has no %s\n", path, entry);
    FreeLibrary(module);
    return 4;
  }
  CoInitialize(nullptr);
  const HRESULT hr = call();
  CoUninitialize();
  FreeLibrary(module);
  if (FAILED(hr)) {
    const std::string why = RegistryLastErrorText();
    std::printf("regsvr: %s in %s failed: 0x%08x%s%s\n", entry, path, static_cast<unsigned>(hr),
                why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  std::printf("regsvr: %s %s (registry %s)\n", unregister ? "unregistered" : "registered", path,
              RegistryStorePath().c_str());
  return 0;
}
