// A minimal in-process server: one class whose objects count themselves, a class factory,
// and self-registration that writes one key.
#include <atomic>
#include <new>

#include "com/Activation.h"
#include "com/Registry.h"

namespace {

constexpr CLSID kTestClass = MakeGuid("6f0e4b1a-2c3d-4e5f-8a9b-0c1d2e3f4a5b");
// Objects alive now: the constructor of CTestObject adds one and its destructor takes one away.
// DllCanUnloadNow reads it together with gLocks.
std::atomic<int> gObjects{0};
std::atomic<int> gLocks{0};

class CTestObject final : public IUnknown {
 public:
  CTestObject() { ++gObjects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The new count is kept in a local because the object may be gone by the time it is returned.
    const ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 private:
  ~CTestObject() { --gObjects; }
  // Starts at 1, the creator's own reference, which CreateInstance gives up before it returns.
  std::atomic<ULONG> m_refs{1};
};

// The one factory is a static object, so its counts are constants: Release returns 1, nothing is
// deleted, and QueryInterface can skip AddRef.
class CTestFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* o = new (std::nothrow) CTestObject;
    if (!o) return E_OUTOFMEMORY;
    const HRESULT hr = o->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful query the count goes 1, 2, 1 and the
    // caller holds the last one. After a failed query, a null ppv included, it goes 1, 0 and the
    // object is deleted here.
    o->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    gLocks += lock ? 1 : -1;
    return S_OK;
  }
} gFactory;

}  // namespace

extern "C" {
#ifdef TEST_SERVER_MARKED
// `extern` gives the const object external linkage, so that it is exported.
__attribute__((visibility("default"))) extern const char* const OLESelfRegister;
const char* const OLESelfRegister = "AM20";
#endif

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                 void** ppv) {
  if (clsid != kTestClass) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // References to the factory are not counted, so a client that holds just the factory keeps the
  // server loaded through LockServer.
  return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HKEY key = nullptr;
  const LONG r = RegCreateKeyExA(HKEY_CLASSES_ROOT, "QuorvaneTestServer", 0, nullptr, 0, KEY_WRITE,
                                 nullptr, &key, nullptr);
  // The key stays null when it could not be created, so there is nothing to close; the error code
  // still reaches the caller as an HRESULT.
  if (key) RegCloseKey(key);
  return HRESULT_FROM_WIN32(static_cast<DWORD>(r));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return HRESULT_FROM_WIN32(
      static_cast<DWORD>(RegDeleteTreeA(HKEY_CLASSES_ROOT, "QuorvaneTestServer")));
}
}
