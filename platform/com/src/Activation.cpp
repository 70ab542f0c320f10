/*
 * Turns a class id into an object. Factories registered in the process are asked first; failing
 * that, the registry names a module, which is loaded and asked through its DllGetClassObject.
 * CoCreateInstance gets the factory from CoGetClassObject and lets it make the object. One State,
 * guarded by its mutex, holds the registered factories and the loaded modules, so a module stays
 * loaded between activations until CoFreeUnusedLibraries finds it idle. A class missing from the
 * registry or a module that cannot be used also leaves a description in the thread's error
 * information.
 */
#include "com/Activation.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/ComRef.h"
#include "com/ErrorInfo.h"
#include "com/Registry.h"
#include "win32/Files.h"
#include "win32/Library.h"
#include "win32/Text.h"

namespace {

struct ClassObject {
  CLSID clsid;
  StComRef<IUnknown> factory;
  DWORD cookie;
};

struct LoadedModule {
  HMODULE module;
  PFN_DllGetClassObject getClassObject;
  PFN_DllCanUnloadNow canUnloadNow;
};

// The lock guards the other members. It is not recursive, so code of factories and modules that
// may activate again should run outside it.
struct State {
  std::mutex lock;
  std::vector<ClassObject> classObjects;
  DWORD nextCookie = 1;
  std::map<std::string, LoadedModule> modules;  // by module path
};

State& TheState() {
  static State* state = new State;  // outlives every static destructor that may still activate
  return *state;
}

// Activation that fails says why as error information: what is wrong and what to do.
HRESULT Refuse(HRESULT hr, const std::string& why) {
  return SetErrorDescription(hr, why + "; register the module with regsvr, or reinstall");
}

// The HRESULT is the same in both cases; the registry error only chooses the text, so that a
// damaged store is not reported as a missing class.
HRESULT NotRegistered(REFCLSID clsid, LONG error) {
  if (error == ERROR_BADDB)  // the store itself cannot be read: the registry's own words
    return SetErrorDescription(REGDB_E_CLASSNOTREG,
                               RegistryLastErrorText() +
                                   "; repair or remove it, then register the modules again with "
                                   "regsvr");
  return Refuse(REGDB_E_CLASSNOTREG, "the class " + GuidToRegistryText(clsid) +
                                         " is not registered in " + RegistryStorePath());
}

// The file is looked for first, because ERROR_MOD_NOT_FOUND covers both an absent module and an
// absent dependency. Once the file is known to exist, that code can be put down to a dependency.
std::string LoadFailure(const std::string& path, DWORD error) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "there is no such file";
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
      return "it is not a whole module (damaged or cut short)";
    case ERROR_MOD_NOT_FOUND:
      return "a library it needs is missing";
    default:
      return "error " + std::to_string(error);
  }
}

// The module path registered for the class, or an error.
HRESULT ServerPathOf(REFCLSID clsid, std::string& path) {
  // For the GUID of IID_IClassFactory this gives
  // CLSID\{00000001-0000-0000-C000-000000000046}\InprocServer32.
  const std::string key = "CLSID\\" + GuidToRegistryText(clsid) + "\\InprocServer32";
  HKEY server = nullptr;
  if (const LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server);
      opened != ERROR_SUCCESS)
    return NotRegistered(clsid, opened);
  // The registry counts the terminator in the size, so the extra byte lets a path of MAX_PATH
  // characters fit. A longer one comes back as ERROR_MORE_DATA and is reported as not registered.
  char buffer[MAX_PATH + 1] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  // The null name asks for the key's default value, which holds the path.
  const LONG r =
      RegQueryValueExA(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(server);
  // r may be ERROR_SUCCESS here, when the value has another type or is empty; that counts as an
  // unregistered class too.
  if (r != ERROR_SUCCESS || type != REG_SZ || buffer[0] == '\0') return NotRegistered(clsid, r);
  path = buffer;
  return S_OK;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, LPDWORD cookie) {
  if (factory == nullptr || cookie == nullptr) return E_INVALIDARG;
  State& s = TheState();
  // Made before the lock is taken, so that any call into the factory happens outside it.
  StComRef<IUnknown> held = StComRef<IUnknown>::Share(factory);
  std::lock_guard lock(s.lock);
  *cookie = s.nextCookie++;
  s.classObjects.push_back({clsid, std::move(held), *cookie});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  State& s = TheState();
  StComRef<IUnknown> factory;  // released once the lock is left
  {
    std::lock_guard lock(s.lock);
    for (auto it = s.classObjects.begin(); it != s.classObjects.end(); ++it) {
      if (it->cookie == cookie) {
        // Moved out before the entry is erased: the last release may run the factory's destructor,
        // which must not find the lock held.
        factory = std::move(it->factory);
        s.classObjects.erase(it);
        break;
      }
    }
  }
  // An empty reference means that no entry had this cookie.
  return factory ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void*, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  State& s = TheState();
  StComRef<IUnknown> registered;
  {
    std::lock_guard lock(s.lock);
    // If a class was registered twice, the earlier registration answers until it is revoked.
    for (const ClassObject& c : s.classObjects) {
      if (c.clsid == clsid) {
        // With a reference of its own, the call below still has a live factory if another thread
        // revokes it meanwhile.
        registered = StComRef<IUnknown>::Share(c.factory.Get());
        break;
      }
    }
  }
  if (registered) return registered->QueryInterface(riid, ppv);

  std::string path;
  if (const HRESULT hr = ServerPathOf(clsid, path); FAILED(hr)) return hr;
  PFN_DllGetClassObject getClassObject = nullptr;
  {
    // Held across lookup and load, so that two threads asking for the same path load it once; the
    // second finds the entry made by the first.
    std::lock_guard lock(s.lock);
    auto it = s.modules.find(path);
    if (it == s.modules.end()) {
      HMODULE module = LoadLibraryA(path.c_str());
      if (module == nullptr)
        return Refuse(CO_E_DLLNOTFOUND, "the module \"" + path + "\" registered for the class " +
                                            GuidToRegistryText(clsid) + " cannot be loaded: " +
                                            LoadFailure(path, GetLastError()));
      auto get =
          reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
      auto can = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
      // DllGetClassObject is required. DllCanUnloadNow is optional, and its null pointer is stored
      // as it is.
      if (get == nullptr) {
        FreeLibrary(module);
        return Refuse(CO_E_ERRORINDLL, "the module \"" + path + "\" registered for the class " +
                                           GuidToRegistryText(clsid) + " is no COM server");
      }
      it = s.modules.emplace(path, LoadedModule{module, get, can}).first;
    }
    getClassObject = it->second.getClassObject;
  }
  // Called with the lock released, since the module may activate further classes itself and would
  // need the same mutex.
  return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  StComRef<IClassFactory> factory;
  const HRESULT hr =
      CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

void CoFreeUnusedLibraries() {
  State& s = TheState();
  std::vector<HMODULE> unload;
  {
    std::lock_guard lock(s.lock);
    for (auto it = s.modules.begin(); it != s.modules.end();) {
      // A module without DllCanUnloadNow can never tell that it is idle: it stays.
      if (it->second.canUnloadNow != nullptr && it->second.canUnloadNow() == S_OK) {
        // The handles are gathered here and freed after the lock is left, so a module's unload
        // code does not run under it. With its entry erased, the module is loaded anew at the next
        // activation.
        unload.push_back(it->second.module);
        it = s.modules.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HMODULE m : unload) FreeLibrary(m);
}

std::size_t CoLoadedModuleCount() {
  State& s = TheState();
  std::lock_guard lock(s.lock);
  return s.modules.size();
}

// The 36 characters of the GUID gain two braces, and the hex digits a to f become capitals, as in
// c000 to C000.
std::string GuidToRegistryText(REFGUID guid) {
  char text[37];
  FormatGuid(guid, text);
  std::string out = "{";
  for (const char* p = text; *p; ++p)
    out.push_back((*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p);
  out.push_back('}');
  return out;
}

// The result counts the terminator: 38 characters give 39. A smaller buffer gets 0 and is left
// untouched.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
  const std::string ansi = GuidToRegistryText(guid);
  if (text == nullptr || size < static_cast<int>(ansi.size()) + 1) return 0;
  for (std::size_t i = 0; i < ansi.size(); ++i) text[i] = static_cast<OLECHAR>(ansi[i]);
  text[ansi.size()] = 0;
  return static_cast<int>(ansi.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  char ansi[40] = {};
  // Copies up to 39 units, one more than a braced GUID has, so that a text that is too long still
  // looks too long to ParseGuid. The 40th byte stays zero as the terminator.
  for (int i = 0; i < 39; ++i) {
    if (text[i] == 0) break;
    if (text[i] > 0x7F) return E_INVALIDARG;
    ansi[i] = static_cast<char>(text[i]);
  }
  return ParseGuid(ansi, *clsid) ? S_OK : E_INVALIDARG;
}
