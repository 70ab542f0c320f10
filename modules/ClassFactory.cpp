#include "modules/ClassFactory.h"

#include <new>

#include "modules/ModuleEntry.h"

namespace {
std::atomic<LONG> g_serverLocks{0};
}

CClassFactory::CClassFactory(const CFactoryTemplate* entry)
    : CBaseObject("Class factory"), m_entry(entry) {}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CClassFactory::Release() {
  const LONG left = --m_cRef;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CClassFactory::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && riid != IID_IUnknown) return E_NOINTERFACE;
  // Nothing thrown by a filter's constructor may leave the module.
  try {
    HRESULT hr = S_OK;
    CUnknown* object = m_entry->CreateInstance(outer, &hr);
    if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete object;
      return hr;
    }
    // The temporary reference keeps the object alive across a failed request, whose
    // release then deletes it.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++g_serverLocks;
    return S_OK;
  }
  // An unbalanced unlock must not leave the count below zero, where the module could never
  // be unloaded again.
  LONG locks = g_serverLocks.load();
  while (locks > 0 && !g_serverLocks.compare_exchange_weak(locks, locks - 1)) {
  }
  return S_OK;
}

LONG CClassFactory::ServerLocks() { return g_serverLocks.load(); }
