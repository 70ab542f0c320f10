// Self-registration in a process without the newer filter mapper: the older mapper is used,
// through a strict double that records every call and fails any it does not expect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "TestModuleIds.h"
#include "com/Activation.h"
#include "dshow/FilterMapper.h"
#include "dshow/Uuids.h"
#include "win32/Library.h"
#include "win32/Text.h"

namespace {

// Null gets a text of its own, so the expected calls can tell a null pin name from an empty one.
std::string Text(LPCWSTR text) { return text ? AnsiFromWide(std::u16string_view(text)) : "(null)"; }

class CRecordingMapper final : public IFilterMapper {
 public:
  // One line of text per accepted call, in the order of arrival, so a whole registration can be
  // compared with a single vector.
  std::vector<std::string> calls;
  // The two results a test can script. They take effect at the next call, so a test may change
  // them between registering and unregistering.
  HRESULT unregisterResult = S_OK;
  HRESULT registerPinResult = S_OK;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Any interface but these two is refused, so a caller that asks this object for a newer mapper
    // interface has to do without.
    if (riid != IID_IUnknown && riid != IID_IFilterMapper) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IFilterMapper*>(this);
    return S_OK;
  }
  // Constant counts, because the fixture owns this object as a member and no Release may destroy
  // it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override {
    calls.push_back("filter " + GuidToRegistryText(clsid) + " " + Text(name) + " " +
                    std::to_string(merit));
    return S_OK;
  }
  HRESULT RegisterPin(CLSID, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                      CLSID connectsTo, LPCWSTR connectsToPin) override {
    // The four flags are written as digits in the order rendered, output, zero, many: "1000" is a
    // rendered input pin that is neither optional nor allowed several instances.
    calls.push_back("pin " + Text(name) + " " + std::to_string(rendered) + std::to_string(output) +
                    std::to_string(zero) + std::to_string(many) + " " +
                    GuidToRegistryText(connectsTo) + " " + Text(connectsToPin));
    // The call is recorded before the scripted result is returned, so a failing pin still appears
    // in the list.
    return registerPinResult;
  }
  HRESULT RegisterPinType(CLSID, LPCWSTR name, CLSID major, CLSID minor) override {
    calls.push_back("type " + Text(name) + " " + GuidToRegistryText(major) + " " +
                    GuidToRegistryText(minor));
    return S_OK;
  }
  HRESULT UnregisterFilter(CLSID clsid) override {
    calls.push_back("unregister " + GuidToRegistryText(clsid));
    return unregisterResult;
  }
  HRESULT RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override {
    return Unexpected("RegisterFilterInstance");
  }
  HRESULT UnregisterFilterInstance(CLSID) override {
    return Unexpected("UnregisterFilterInstance");
  }
  HRESULT UnregisterPin(CLSID, LPCWSTR) override { return Unexpected("UnregisterPin"); }
  HRESULT EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID,
                              CLSID) override {
    return Unexpected("EnumMatchingFilters");
  }

 private:
  // Marks the test as failed without leaving the function, then returns an error so that the
  // module under test does not carry on as if the call had worked.
  HRESULT Unexpected(const char* what) {
    ADD_FAILURE() << "Unexpected call " << what;
    return E_NOTIMPL;
  }
};

// Gives out the one mapper of the fixture at each CreateInstance, so whatever the module creates,
// its calls end up in the same list.
class CMapperFactory final : public IClassFactory {
 public:
  explicit CMapperFactory(CRecordingMapper& mapper) : m_mapper(mapper) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    return m_mapper.QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CRecordingMapper& m_mapper;
};

class OlderMapper : public ModuleFixture {
 protected:
  // The base comes first, since CopyModule needs the folder it sets. The module is loaded into
  // this process and not run through the registration tool, because the class object offered below
  // is registered in this process only.
  void SetUp() override {
    ModuleFixture::SetUp();
    m_module = LoadLibraryA(CopyModule("modtest.ax", "modtest.ax").c_str());
    ASSERT_NE(m_module, nullptr);
    m_register =
        reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(m_module, "DllRegisterServer"));
    m_unregister =
        reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(m_module, "DllUnregisterServer"));
  }
  void TearDown() override {
    // The class object is withdrawn while COM is still up and the factory still exists; the base
    // then closes COM last. A cookie of 0 means that the test never offered a mapper.
    if (m_cookie != 0) CoRevokeClassObject(m_cookie);
    FreeLibrary(m_module);
    ModuleFixture::TearDown();
  }
  // Not part of SetUp, so that a test can also run with no mapper on offer.
  void OfferOlderMapper() {
    ASSERT_EQ(CoRegisterClassObject(CLSID_FilterMapper, &m_factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
  }

  CRecordingMapper m_mapper;
  // Keeps a reference to m_mapper, which is therefore declared before it and destroyed after it.
  CMapperFactory m_factory{m_mapper};
  DWORD m_cookie = 0;
  HMODULE m_module = nullptr;
  PFN_DllRegisterServer m_register = nullptr;
  // DllUnregisterServer has the same signature as DllRegisterServer, so one pointer type serves
  // both.
  PFN_DllRegisterServer m_unregister = nullptr;
};

const std::string kFilter = GuidToRegistryText(kModuleFilterClass);
const std::string kNull = GuidToRegistryText(GUID_NULL);

TEST_F(OlderMapper, RegistersFilterPinsAndTypesOneByOne) {
  OfferOlderMapper();
  m_mapper.unregisterResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);  // never registered before
  ASSERT_EQ(m_register(), S_OK);
  // The old entry is removed first, and "not found" from that step must not stop the rest. Then
  // comes the filter, and after it each pin directly followed by its type.
  const std::vector<std::string> expected = {
      "unregister " + kFilter,
      "filter " + kFilter + " Module Test Filter (setup name) " + std::to_string(MERIT_DO_NOT_USE),
      "pin Video Input 1000 " + kNull + " (null)",
      "type Video Input " + kNull + " " + kNull,
      "pin Audio Input 1000 " + kNull + " (null)",
      "type Audio Input " + kNull + " " + kNull,
  };
  EXPECT_EQ(m_mapper.calls, expected);
  EXPECT_EQ(QueryText("CLSID\\" + kFilter, nullptr), "Module Test Filter");

  // Emptied so that the next comparison sees the calls of the unregistration alone.
  m_mapper.calls.clear();
  m_mapper.unregisterResult = S_OK;
  ASSERT_EQ(m_unregister(), S_OK);
  // A single call is expected: the pins are not taken out one by one.
  EXPECT_EQ(m_mapper.calls, std::vector<std::string>{"unregister " + kFilter});
  EXPECT_EQ(QueryText("CLSID\\" + kFilter, nullptr), std::nullopt);
}

TEST_F(OlderMapper, FirstFailureStopsAndIsReturned) {
  OfferOlderMapper();
  m_mapper.registerPinResult = E_ACCESSDENIED;
  EXPECT_EQ(m_register(), E_ACCESSDENIED);
  // The three are the unregister, the filter and the first pin; neither that pin's type nor the
  // second pin may follow.
  ASSERT_EQ(m_mapper.calls.size(), 3u) << "nothing after the failed pin";

  EXPECT_EQ(QueryText("CLSID\\" + kFilter, nullptr), std::nullopt)
      << "a registration is one transaction: one that fails writes nothing";

  m_mapper.registerPinResult = S_OK;
  // A registration that succeeds is needed here, so that there are keys which the failing
  // unregistration could remove.
  ASSERT_EQ(m_register(), S_OK);
  m_mapper.calls.clear();
  m_mapper.unregisterResult = E_ACCESSDENIED;
  EXPECT_EQ(m_unregister(), E_ACCESSDENIED);
  EXPECT_NE(QueryText("CLSID\\" + kFilter, nullptr), std::nullopt)
      << "keys stay when the mapper half failed";
}

TEST_F(OlderMapper, NoMapperAtAllFailsTheRegistration) {
  // No mapper is offered in this test, so the module has nothing to register with. Only failure is
  // required, not a particular code.
  const HRESULT hr = m_register();
  EXPECT_TRUE(FAILED(hr)) << "Got hr " << std::hex << hr;
}

}  // namespace
