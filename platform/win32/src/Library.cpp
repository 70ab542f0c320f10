/*
 * Offers the Win32 module calls on top of dlopen, with dlopen handles serving as HMODULEs. Loading
 * and handle lookup both go through Search, which tries the folder set by SetDllDirectoryA, then
 * the program's folder, then the system's own search; OpenExisting checks a found file before it
 * is mapped. Kernel32 is a marker address and no dlopen handle, so each call has to sort it out
 * before passing a module to the dl functions. References are counted by dlopen, and lookups that
 * should not add one give it back with dlclose.
 */
#include "win32/Library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "FileObject.h"
#include "win32/Files.h"

namespace {

// The stand-in's own "Kernel32.dll": a handle no dlopen can return.
char sKernel32Module;
HMODULE Kernel32() { return &sKernel32Module; }

std::mutex sDllDirectoryMutex;
std::string sDllDirectory;  // guarded by sDllDirectoryMutex; empty: none set

// Folds ASCII letters only, whatever the locale. The loop stops at the shorter name's end, so
// "kernel32" and "kernel32.dll" differ there.
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

bool IsKernel32(const char* name) {
  return EqualNoCase(name, "kernel32.dll") || EqualNoCase(name, "kernel32");
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length. Failure gives
  // an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/app" gives "/opt", while "/app" keeps its slash and gives "/".
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string Join(const std::string& folder, const char* name) {
  // An unknown folder yields an empty path, which Search skips; otherwise the name would be tried
  // against the current folder.
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// kNotElf also covers files that cannot be opened. Only kDamaged stops a load in advance; the rest
// is left to dlopen to judge.
enum class EImage { kNotElf, kDamaged, kWhole };

// Reads `size` bytes at `offset` of the file, all or nothing.
bool ReadAt(int fd, std::uint64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (size > 0) {
    // pread leaves the file position alone. A return of 0 is the end of the file, so a range
    // reaching past it fails.
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file is a whole ELF image of this platform's class: every segment the loader maps
// lies inside the file. The loader maps them unchecked, and touching a page past the end of a
// cut file ends the process (SIGBUS).
EImage CheckImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EImage::kNotElf;
  EImage result = EImage::kNotElf;
  struct stat st {};
  ElfW(Ehdr) header{};
  if (::fstat(fd, &st) == 0 && ReadAt(fd, 0, header.e_ident, EI_NIDENT) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0) {
    // Once the ELF mark is found, the image counts as damaged until the checks below pass.
    result = EImage::kDamaged;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The offset is compared with the size before it is subtracted, so the unsigned difference
    // cannot wrap. With 1000 bytes and the table at 64, 936 / 56 = 16 program headers fit.
    bool whole =
        header.e_ident[EI_CLASS] != ELFCLASS64 ||  // another class: dlopen says so
        (ReadAt(fd, 0, &header, sizeof header) && header.e_phentsize == sizeof(ElfW(Phdr)) &&
         header.e_phoff <= size && header.e_phnum <= (size - header.e_phoff) / sizeof(ElfW(Phdr)));
    for (unsigned i = 0; whole && header.e_ident[EI_CLASS] == ELFCLASS64 && i < header.e_phnum;
         ++i) {
      ElfW(Phdr) segment{};
      // Only PT_LOAD segments are mapped. The size in the file is what counts, since the larger
      // size in memory is filled with zeros and needs no file data.
      whole = ReadAt(fd, header.e_phoff + i * sizeof segment, &segment, sizeof segment) &&
              (segment.p_type != PT_LOAD ||
               (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset));
    }
    if (whole) result = EImage::kWhole;
  }
  ::close(fd);
  return result;
}

// dlopen of a file known to exist: a failure is a bad image, or a missing dependency. A cut
// image is refused before the loader maps it.
HMODULE OpenExisting(const std::string& path, int mode) {
  // With RTLD_NOLOAD nothing new is mapped, so the check is skipped, and a miss sets no error
  // here.
  if (!(mode & RTLD_NOLOAD) && CheckImage(path) == EImage::kDamaged) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), mode);
  if (handle == nullptr && !(mode & RTLD_NOLOAD))
    SetLastError(CheckImage(path) == EImage::kWhole ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
  return handle;
}

// A name with a slash is used as it stands. For a bare name the first folder that has the file
// decides: if opening it fails, the later places are not tried.
HMODULE Search(const char* name, int mode) {
  if (std::strchr(name, '/') != nullptr) {
    if (::access(name, F_OK) != 0) {
      SetLastError(PathError(name, errno) == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND
                                                                  : ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return OpenExisting(name, mode);
  }
  std::string folders[2];
  {
    // The folder is copied so that the lock is free during dlopen, which may run library start-up
    // code that calls SetDllDirectoryA.
    std::lock_guard lock(sDllDirectoryMutex);
    folders[0] = sDllDirectory;
  }
  folders[1] = FolderOf(ExecutablePath());
  for (const std::string& folder : folders) {
    const std::string candidate = Join(folder, name);
    // Skips folders that are not set and paths that would break the MAX_PATH limit.
    if (candidate.empty() || candidate.size() >= MAX_PATH) continue;
    if (::access(candidate.c_str(), F_OK) == 0) return OpenExisting(candidate, mode);
  }
  void* handle = ::dlopen(name, mode);
  if (handle == nullptr && !(mode & RTLD_NOLOAD)) SetLastError(ERROR_MOD_NOT_FOUND);
  return handle;
}

BOOL SetDllDirectoryImpl(LPCSTR pathName) {
  if (pathName != nullptr && std::strlen(pathName) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::lock_guard lock(sDllDirectoryMutex);
  // Null drops the folder, and Search then starts with the program's own.
  sDllDirectory = pathName == nullptr ? "" : pathName;
  return TRUE;
}

// Copies whole paths or none: a path of 5 characters needs a size of 6. When it does not fit, the
// buffer is set to an empty string if it has room for one.
bool CopyPath(const std::string& path, LPSTR out, DWORD size) {
  if (path.size() + 1 > size) {
    if (size > 0) out[0] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

// Exported under its Windows name, but declared in no header: callers find it through
// GetProcAddress(LoadLibraryA("Kernel32.dll"), "SetDllDirectoryA").
extern "C" BOOL SetDllDirectoryA(LPCSTR pathName) { return SetDllDirectoryImpl(pathName); }

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (*fileName == '\0') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (std::strlen(fileName) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  if (IsKernel32(fileName)) return Kernel32();
  // RTLD_NOW resolves function symbols during the load, so an unresolved one fails here instead of
  // at its first call. Each success adds a reference for FreeLibrary to drop.
  HMODULE module = Search(fileName, RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) SetLastError(ERROR_SUCCESS);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (module == Kernel32()) {
    // The one function that the marker module offers.
    if (std::strcmp(procName, "SetDllDirectoryA") == 0)
      return reinterpret_cast<FARPROC>(&SetDllDirectoryA);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(module, procName);
  // A symbol whose value is null is treated as not found.
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The marker has no reference count, so there is nothing to release.
  if (module == Kernel32()) return TRUE;
  if (::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  if (module == nullptr) {
    path = ExecutablePath();
  } else if (module == Kernel32()) {
    Dl_info info{};
    // The marker has no file, so the answer is the file that contains SetDllDirectoryA.
    if (::dladdr(reinterpret_cast<void*>(&SetDllDirectoryA), &info) != 0 &&
        info.dli_fname != nullptr)
      path = info.dli_fname;
  } else {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      if (size > 0) fileName[0] = '\0';
      return 0;
    }
    // The loader leaves the main program's own name empty, so its path is read from the system.
    path = map->l_name == nullptr || *map->l_name == '\0' ? ExecutablePath() : map->l_name;
  }
  if (!path.empty() && path[0] != '/') {
    // Makes a relative name absolute. realpath allocates the result, hence the free; if it fails,
    // the relative name is kept.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_GEN_FAILURE);
    if (size > 0) fileName[0] = '\0';
    return 0;
  }
  // The returned length leaves out the terminator; 0 means failure.
  return CopyPath(path, fileName, size) ? static_cast<DWORD>(path.size()) : 0;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return ::dlopen(nullptr, RTLD_LAZY);  // the program: never unloaded
  if (IsKernel32(moduleName)) return Kernel32();
  // RTLD_NOLOAD finds a module only if it is already loaded, by the same search order as
  // LoadLibraryA.
  HMODULE module = Search(moduleName, RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ::dlclose(module);  // RTLD_NOLOAD still counted a reference
  return module;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    HMODULE found = GetModuleHandleA(moduleName);
    if (found == nullptr) return FALSE;
    // GetModuleHandleA gave its reference back, so one is added by reopening the module under its
    // loaded name. The main program and Kernel32 need no count.
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && moduleName != nullptr &&
        found != Kernel32()) {
      link_map* map = nullptr;
      if (::dlinfo(found, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
        ::dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    }
    *module = found;
    return TRUE;
  }
  Dl_info info{};
  // With the address flag, moduleName is no string but an address inside the wanted module.
  if (moduleName == nullptr || ::dladdr(moduleName, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The main program's own address gives its own handle.
  void* handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) {
    // The loader may know the program by a name that dlopen does not match, so it is compared with
    // the executable's path.
    const std::string exe = ExecutablePath();
    if (exe == info.dli_fname || *info.dli_fname == '\0') handle = ::dlopen(nullptr, RTLD_LAZY);
  }
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The dlopen above added a reference, which stays with the caller unless the flag asks for an
  // unchanged count.
  if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) ::dlclose(handle);
  *module = handle;
  return TRUE;
}
