#pragma once
// The class factory that DllGetClassObject hands out for one entry of the module's table.
// It counts as a live object of the module, so the module stays loaded while one is held.

#include <atomic>

#include "com/Unknown.h"
#include "dshow/ComBase.h"
#include "modules/FactoryTemplate.h"

class CClassFactory final : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* entry);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // An owning object is accepted only together with IID_IUnknown, which is what the owner
  // keeps of an aggregated object.
  HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;

  static LONG ServerLocks();

 private:
  const CFactoryTemplate* m_entry;  // an entry of g_Templates, static
  std::atomic<LONG> m_cRef{0};
};
