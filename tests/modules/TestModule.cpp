// A filter module built from the shared entry points with a table of its own: one entry the
// mapper lists under a setup name that differs from its display name, and one entry with no
// setup record, which gets server keys only.
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "modules/FactoryTemplate.h"

#include "TestModuleIds.h"

namespace {
class CModuleObject : public CUnknown, public IPersist {
 public:
  explicit CModuleObject(LPUNKNOWN outer) : CUnknown("Module test object", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kModuleFilterClass;
    return S_OK;
  }
};

CUnknown* CreateModuleObject(LPUNKNOWN outer, HRESULT*) { return new CModuleObject(outer); }

constexpr AMOVIESETUP_FILTER kSetup = {&kModuleFilterClass, u"Module Test Filter (setup name)",
                                       MERIT_DO_NOT_USE, kRegisteredPinCount, g_RegisteredPins};
}  // namespace

const CFactoryTemplate g_Templates[] = {
    {u"Module Test Filter", &kModuleFilterClass, &CreateModuleObject, nullptr, &kSetup},
    {u"Module Test Helper", &kModuleHelperClass, &CreateModuleObject, nullptr, nullptr},
};
const int g_cTemplates = 2;
