#pragma once
// What a filter module exports, and the module-wide values its entry point records.

#include "win32/Guid.h"
#include "win32/WinTypes.h"

#define QUORVANE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

QUORVANE_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
QUORVANE_MODULE_EXPORT HRESULT DllCanUnloadNow();
QUORVANE_MODULE_EXPORT HRESULT DllRegisterServer();
QUORVANE_MODULE_EXPORT HRESULT DllUnregisterServer();
// Marks the module as self-registering: points to "AM20".
QUORVANE_MODULE_EXPORT const char* const OLESelfRegister;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Called by the module's load and unload hooks; TRUE.
BOOL DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Recorded at process attach: the module's handle (null when it could not be found) and the
// release of the running system.
HINSTANCE ModuleInstance();
struct ModuleSystemVersion {
  DWORD major = 0;
  DWORD minor = 0;
};
ModuleSystemVersion ModuleSystemVersionAtAttach();

// Module locks taken through IClassFactory::LockServer.
LONG ModuleServerLocks();
