/*
 * Supplies object counting and the COM base that supports aggregation. m_owner is the outer object
 * or, without one, the object's own m_inner, while the NonDelegating methods do the real work.
 */
#include "dshow/ComBase.h"

namespace {
std::atomic<LONG> g_objects{0};
}

CBaseObject::CBaseObject(LPCSTR name) : m_name(name) { ++g_objects; }

CBaseObject::~CBaseObject() { --g_objects; }

LONG CBaseObject::ObjectsActive() { return g_objects.load(); }

CUnknown::CUnknown(LPCSTR name, LPUNKNOWN outer, HRESULT*) : CBaseObject(name) {
  m_inner.self = this;
  m_owner = outer != nullptr ? outer : &m_inner;
}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Returns m_inner rather than an interface of the subclass, so an outer object can control this
  // one's own count.
  if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  const LONG left = --m_cRef;
  if (left == 0) {
    // Guard against a release from inside the destructor deleting twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT GetInterface(LPUNKNOWN unk, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = unk;
  unk->AddRef();
  return S_OK;
}
