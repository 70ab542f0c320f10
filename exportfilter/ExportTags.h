#pragma once
// The filter's tag list, filled by the application through IExportTags and handed to the
// exporter at every stop. Its IUnknown is the filter's owner.

#include <functional>
#include <string>

#include "BasicUtils/CriticalSection.h"
#include "BasicUtils/LookupList.h"
#include "exportfilter/ExportInterfaces.h"

class CExportTags : public CLookupList, public IExportTags {
 public:
  explicit CExportTags(LPUNKNOWN owner) : m_owner(owner) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return m_owner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }

  // Sets the name to the value; a null or empty name or a null value changes nothing. S_OK, or
  // S_FALSE with error information saying why when the fit shortened the value.
  HRESULT SetTag(const char* name, const char* value) override;

  // What the filter's file can hold of a tag: shortens `value` where it must and answers why,
  // for a person (empty when it kept it whole).
  using CFit = std::function<std::string(const char* name, std::string& value)>;
  void SetFit(CFit fit) { m_fit = std::move(fit); }

  // Held while the list is set and while it is read, as the application's thread sets
  // tags at any time.
  CCriticalSection& Lock() { return m_lock; }

 private:
  LPUNKNOWN m_owner;  // not owned
  CCriticalSection m_lock;
  CFit m_fit;
};
