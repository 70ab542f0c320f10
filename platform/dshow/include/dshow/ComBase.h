#pragma once
// The object root of every filter, pin and helper: a non-delegating IUnknown that can be
// aggregated. The outer object (or the object's own inner IUnknown when not aggregated) is the
// owner, to which every interface's IUnknown methods delegate.

#include <atomic>

#include "com/Unknown.h"
#include "win32/WinTypes.h"

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Counts the live objects of this module (each module links its own copy), for DllCanUnloadNow.
class CBaseObject {
 public:
  explicit CBaseObject(LPCSTR name);
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  virtual ~CBaseObject();
  static LONG ObjectsActive();
  LPCSTR ObjectName() const { return m_name; }

 private:
  LPCSTR m_name;  // static text, not owned
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // `outer` null: the object is its own owner. `phr` is accepted for the usual constructor
  // shape; this base cannot fail and leaves it alone.
  CUnknown(LPCSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);
  ~CUnknown() override;

  // Answers IID_IUnknown with the inner unknown; subclasses answer their interfaces first.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  // Deletes the object when the count reaches zero.
  ULONG NonDelegatingRelease() override;

  // The object to which the interfaces' IUnknown methods go.
  LPUNKNOWN GetOwner() const { return m_owner; }
  // This object's own non-delegating IUnknown (what an aggregating owner keeps).
  LPUNKNOWN GetInner() { return &m_inner; }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  struct CInner final : IUnknown {
    CUnknown* self = nullptr;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      return self->NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return self->NonDelegatingAddRef(); }
    ULONG Release() override { return self->NonDelegatingRelease(); }
  };
  CInner m_inner;
  LPUNKNOWN m_owner;
};

// Hands out an interface with one reference: *ppv = unk, AddRef. E_POINTER for a null ppv.
HRESULT GetInterface(LPUNKNOWN unk, void** ppv);

// The three IUnknown methods of a CUnknown subclass that also implements interfaces: they go
// to the owner, so that an aggregated object shows one identity.
#define DECLARE_IUNKNOWN                                     \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { \
    return GetOwner()->QueryInterface(riid, ppv);            \
  }                                                          \
  ULONG AddRef() override { return GetOwner()->AddRef(); }   \
  ULONG Release() override { return GetOwner()->Release(); }
