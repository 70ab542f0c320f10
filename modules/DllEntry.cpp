// The module's exported entry points other than registration, and its load and unload hooks.
#include <sys/utsname.h>

#include <cstdio>
#include <new>

#include "dshow/ComBase.h"
#include "modules/ClassFactory.h"
#include "modules/FactoryTemplate.h"
#include "modules/ModuleEntry.h"
#include "win32/Library.h"

const char* const OLESelfRegister = "AM20";

namespace {
HINSTANCE g_hInst = nullptr;
ModuleSystemVersion g_systemVersion;

ModuleSystemVersion ReadSystemVersion() {
  ModuleSystemVersion version;
  utsname name{};
  if (::uname(&name) == 0) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) >= 1) {
      version.major = major;
      version.minor = minor;
    }
  }
  return version;
}

// The load and unload hooks of the shared object stand for the process attach and detach
// notifications. The handle is looked up without taking a reference, so that holding it
// does not keep the module loaded.
__attribute__((constructor)) void ModuleAttach() {
  HMODULE self = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ModuleAttach), &self);
  DllEntryPoint(self, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void ModuleDetach() {
  DllEntryPoint(g_hInst, DLL_PROCESS_DETACH, nullptr);
}
}  // namespace

BOOL DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
  // No thread notifications exist to switch off here: a shared object gets none.
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_hInst = instance;
      g_systemVersion = ReadSystemVersion();
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit != nullptr)
          g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
      break;
    case DLL_PROCESS_DETACH:
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit != nullptr)
          g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
      break;
    default:
      break;
  }
  return TRUE;
}

HINSTANCE ModuleInstance() { return g_hInst; }
ModuleSystemVersion ModuleSystemVersionAtAttach() { return g_systemVersion; }
LONG ModuleServerLocks() { return CClassFactory::ServerLocks(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    if (!g_Templates[i].IsClassID(rclsid)) continue;
    auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->AddRef();
    *ppv = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() {
  return CBaseObject::ObjectsActive() == 0 && CClassFactory::ServerLocks() == 0 ? S_OK : S_FALSE;
}
