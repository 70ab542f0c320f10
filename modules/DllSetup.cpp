// Self-registration over the module's table: the COM server keys of every entry, then the
// filter mapper's entries. Unregistration removes the mapper's entries, then the keys.
#include <string>

#include "com/Activation.h"
#include "com/Com.h"
#include "com/ComRef.h"
#include "com/Registry.h"
#include "dshow/FilterMapper.h"
#include "dshow/Uuids.h"
#include "modules/FactoryTemplate.h"
#include "modules/ModuleEntry.h"
#include "modules/ModulePath.h"
#include "win32/Text.h"

namespace {

// "CLSID\{...}", the class's key below HKEY_CLASSES_ROOT, written as activation reads it.
std::string ClassKeyName(const CLSID& clsid) { return "CLSID\\" + GuidToRegistryText(clsid); }

// A null value name writes the key's default value. The stored size counts the terminating zero,
// as REG_SZ expects: "Both" is written as 5 bytes.
LONG SetText(HKEY key, LPCSTR valueName, const std::string& text) {
  return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Closes a key on every way out.
class StRegKey {
 public:
  StRegKey() = default;
  // A copy would close the same handle a second time.
  StRegKey(const StRegKey&) = delete;
  StRegKey& operator=(const StRegKey&) = delete;
  ~StRegKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  // Lets `&key` serve as the output argument of RegCreateKeyExA. The call overwrites the handle
  // without closing the one held before, so use each object for one key only.
  HKEY* operator&() { return &m_key; }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Writes the display name as the class key's default value, then the module's path and the
// threading model into InprocServer32 below it. Each step runs only while the ones before it
// succeeded, so the first error is the one returned.
HRESULT RegisterServer(const CFactoryTemplate& entry, const std::string& modulePath) {
  const std::string classKey = ClassKeyName(*entry.m_ClsID);
  StRegKey key;
  LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) error = SetText(key, nullptr, AnsiFromWide(entry.m_Name));
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
  StRegKey server;
  error = RegCreateKeyExA(key, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &server, nullptr);
  if (error == ERROR_SUCCESS) error = SetText(server, nullptr, modulePath);
  if (error == ERROR_SUCCESS) error = SetText(server, "ThreadingModel", "Both");
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

HRESULT UnregisterServer(const CFactoryTemplate& entry) {
  const LONG error = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyName(*entry.m_ClsID).c_str());
  // A class that was never registered counts as removed, so unregistering can be repeated. The
  // tree deletion takes InprocServer32 along with the class key.
  return error == ERROR_SUCCESS || error == static_cast<LONG>(ERROR_FILE_NOT_FOUND)
             ? S_OK
             : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// A filter that was never registered is no failure while removing it.
HRESULT IgnoreMissing(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

HRESULT RegisterWithMapper2(IFilterMapper2* mapper, const AMOVIESETUP_FILTER& setup,
                            BOOL registering) {
  // The old entry goes first in both directions: registering then writes a fresh one instead of
  // adding to what an earlier registration left, and for unregistering this is the whole job.
  HRESULT hr =
      IgnoreMissing(mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsID));
  if (FAILED(hr) || !registering) return hr;
  REGFILTER2 filter{};
  // Version 1 says that the pins are given as the cPins and rgPins pair.
  filter.dwVersion = 1;
  filter.dwMerit = setup.dwMerit;
  filter.cPins = setup.nPins;
  filter.rgPins = setup.lpPin;
  return mapper->RegisterFilter(*setup.clsID, setup.strName, nullptr, &CLSID_LegacyAmFilterCategory,
                                nullptr, &filter);
}

// The older mapper takes the filter, its pins and their media types in separate calls, and each
// call names what an earlier one registered, so the order matters. With the shared pin table that
// is one filter, two pins and one type for each pin: five calls. The first failure ends both
// loops.
HRESULT RegisterWithMapper(IFilterMapper* mapper, const AMOVIESETUP_FILTER& setup,
                           BOOL registering) {
  HRESULT hr = IgnoreMissing(mapper->UnregisterFilter(*setup.clsID));
  if (FAILED(hr) || !registering) return hr;
  hr = mapper->RegisterFilter(*setup.clsID, setup.strName, setup.dwMerit);
  for (UINT p = 0; SUCCEEDED(hr) && p < setup.nPins; ++p) {
    const AMOVIESETUP_PIN& pin = setup.lpPin[p];
    // The setup table holds pointers that may be null, while the mapper takes identifiers by
    // value, so null becomes CLSID_NULL here and GUID_NULL for the types below.
    hr = mapper->RegisterPin(
        *setup.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
        pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : CLSID_NULL,
        pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
      const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
      hr = mapper->RegisterPinType(*setup.clsID, pin.strName,
                                   type.clsMajorType != nullptr ? *type.clsMajorType : GUID_NULL,
                                   type.clsMinorType != nullptr ? *type.clsMinorType : GUID_NULL);
    }
  }
  return hr;
}

// The filter mapper half: the newer mapper, else the older one.
HRESULT RegisterFilters(BOOL registering) {
  StComRef<IFilterMapper2> mapper2;
  StComRef<IFilterMapper> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper2.OutVoid());
  if (FAILED(hr)) {
    // Must be empty from here on, since the loop below picks the mapper by testing mapper2.
    mapper2.Reset();
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          mapper.OutVoid());
    if (FAILED(hr)) return hr;
  }
  for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
    const AMOVIESETUP_FILTER* setup = g_Templates[i].m_pAMovieSetup_Filter;
    // An entry without setup data has COM server keys only.
    if (setup == nullptr) continue;
    hr = mapper2 ? RegisterWithMapper2(mapper2.Get(), *setup, registering)
                 : RegisterWithMapper(mapper.Get(), *setup, registering);
  }
  return hr;
}

HRESULT RegisterModule(BOOL registering) {
  std::string modulePath;
  // Looked up before COM is initialised, so the early return has nothing to balance. Unregistering
  // needs no path and works without it.
  if (registering) {
    char path[MAX_PATH];
    const DWORD error = GetModulePath(path);
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    modulePath = path;
  }

  // COM must be initialised on this thread to reach the mapper; balance only our own call.
  const HRESULT init = CoInitialize(nullptr);
  HRESULT hr = S_OK;
  {
    // One transaction of the store: another registration at the same time never sees (or
    // works on) the keys this one removes before writing them again, and a registration that
    // fails midway changes nothing.
    StRegistryTransaction transaction;
    if (registering) {
      for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i)
        hr = RegisterServer(g_Templates[i], modulePath);
      if (SUCCEEDED(hr)) hr = RegisterFilters(TRUE);
    } else {
      hr = RegisterFilters(FALSE);
      for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) hr = UnregisterServer(g_Templates[i]);
    }
    // A failed step skips the commit. A failed commit becomes the result, so success is reported
    // only once the changes have been committed.
    if (SUCCEEDED(hr)) {
      const LONG committed = transaction.Commit();
      if (committed != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(static_cast<DWORD>(committed));
    }
  }
  // S_FALSE, for a thread already initialised, also succeeds and needs its balancing call; a
  // refusal because of another threading model does not. The mapper references were local to
  // RegisterFilters and are already released here.
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

// The exported functions have C linkage and answer with an HRESULT, so exceptions, such as a
// failed string allocation, are turned into one here.
HRESULT Guarded(BOOL registering) {
  try {
    return RegisterModule(registering);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

HRESULT DllRegisterServer() { return Guarded(TRUE); }

HRESULT DllUnregisterServer() { return Guarded(FALSE); }
