#pragma once
// Dynamic libraries over dlopen. An HMODULE is the dlopen handle of a loaded library.
//
// LoadLibraryA with a bare name (no '/') searches the folder set by SetDllDirectoryA, then
// the executable's folder, then dlopen's default search; a name with a folder is loaded as
// given. "Kernel32.dll" (any case) is this stand-in's own module: GetProcAddress on it
// answers "SetDllDirectoryA", which is reachable only that way, as on old Windows.

#include "win32/LastError.h"
#include "win32/WinTypes.h"

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// nullptr gives the executable's path. The full path is written or nothing: a buffer that
// is too small gives 0 and ERROR_INSUFFICIENT_BUFFER, never a cut path.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// nullptr gives the executable; otherwise a module already loaded, by file name (with or
// without folder), without adding a reference.
HMODULE GetModuleHandleA(LPCSTR moduleName);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `moduleName` is an address inside the module
// (how a module finds its own handle). Without UNCHANGED_REFCOUNT the caller owns a reference
// to be released with FreeLibrary.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);

// The signature of SetDllDirectoryA as found through GetProcAddress.
using PFN_SetDllDirectoryA = BOOL (*)(LPCSTR pathName);
