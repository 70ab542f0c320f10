/*
 * Asks dladdr which shared object holds a function of its own, then resolves that file name with
 * realpath into the caller's buffer, which stays an empty string on failure.
 */
#include "modules/ModulePath.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "win32/WinError.h"

namespace {
void ModuleAnchor() {}
}  // namespace

DWORD GetModulePath(char (&path)[MAX_PATH]) {
  path[0] = '\0';
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return ERROR_MOD_NOT_FOUND;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(info.dli_fname, nullptr),
                                                       &std::free);
  if (!resolved) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE;
  const std::size_t length = std::strlen(resolved.get());
  // The terminating zero needs room too, so the longest path accepted has MAX_PATH - 1 characters.
  if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(path, resolved.get(), length + 1);
  return ERROR_SUCCESS;
}
