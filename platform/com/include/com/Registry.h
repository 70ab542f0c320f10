#pragma once
// The registry: a persistent, file-backed store of keys and values with the Win32 calls over it.
//
// The store is one XML file, per user under the application-data folder
// ("<XDG_CONFIG_HOME>/Quorvane G5/registry.xml"), or the file that QUORVANE_REGISTRY names.
// Every change is one transaction (or part of one StRegistryTransaction): the file is locked
// against other processes, read afresh, changed, written under a temporary name and renamed over
// the old one, so a reader never sees half a store and two registering processes never lose
// each other's keys. Key and value names
// compare without case, as on Windows. Results are Win32 error codes.

#include <string>

#include "win32/WinError.h"
#include "win32/WinTypes.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// The predefined roots are fixed handle values that RegCloseKey ignores.
inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                     REGSAM sam, void* security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with everything below it; a null subKey deletes everything below `key`.
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR className, LPDWORD classSize, void* lastWriteTime);

// One transaction of the store for the calling thread, for a change made of many calls (a
// module's registration removes and writes many keys): from its construction the store is locked
// against other threads and processes and read once, every registry call of this thread works on
// that copy (and sees its own changes), and Commit writes it back in one piece. Without Commit
// nothing is written. A transaction begun inside another joins it; the outer one commits.
class StRegistryTransaction {
 public:
  StRegistryTransaction();
  ~StRegistryTransaction();
  StRegistryTransaction(const StRegistryTransaction&) = delete;
  StRegistryTransaction& operator=(const StRegistryTransaction&) = delete;

  // Writes the changes: ERROR_SUCCESS, or why the store could not be read or written (the
  // store then stays as it was). Once only.
  LONG Commit();

 private:
  void Close();
  bool m_owner = false;
  bool m_done = false;
};

// The file the store lives in now (QUORVANE_REGISTRY, else the per-user default).
std::string RegistryStorePath();
// Why the last failing call in this thread failed, in words ("registry store ... is damaged: ..."),
// for tools that report to a user; empty after a call that succeeded.
std::string RegistryLastErrorText();
