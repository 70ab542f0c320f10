/*
 * Drives the creation of objects from registered modules, from the registry entry to the loaded
 * file and back to its unloading. The tests write a module's path into the fixture's temporary
 * store, and CoCreateInstance finds the class there and loads the module. When that fails, a
 * result code comes back and the reason waits as error information. The filter mapper and the
 * regsvr program work on the same store, regsvr as a process of its own, so what it writes is
 * checked through the registry calls here.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "RegistryFixture.h"
#include "com/Activation.h"
#include "com/ErrorInfo.h"
#include "com/Registry.h"
#include "graph/FilterMapper.h"

namespace {

constexpr CLSID kTestClass = MakeGuid("6f0e4b1a-2c3d-4e5f-8a9b-0c1d2e3f4a5b");

class Activation : public RegistryFixture {
 protected:
  // The test module exists in two builds, "marked" and "unmarked", which differ in whether regsvr
  // may call them.
  static std::string Server(const char* variant) {
    return std::string(QUORVANE_BIN_DIR) + "/com_test_server_" + variant + ".ax";
  }
  // Enters the path as the unnamed value of the class's InprocServer32 key, where activation looks
  // for it. An ASSERT in here ends only this helper, not the test that called it.
  void RegisterServer(const std::string& path) {
    const std::string key = "CLSID\\" + GuidToRegistryText(kTestClass) + "\\InprocServer32";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    // The size of a string value includes its terminating zero, hence the + 1.
    ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // The exit code; what regsvr wrote goes to `output` when given.
  int RunRegsvr(const std::string& args, std::string* output = nullptr) {
    const std::string log = m_folder + "/regsvr.log";
    // The store is handed over in the child's environment. The arguments go to the shell as they
    // are, so callers put their paths in quotes themselves.
    const std::string command = "QUORVANE_REGISTRY='" + m_store + "' '" + QUORVANE_BIN_DIR +
                                "/regsvr' " + args + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    if (output) {
      // std::system returns only after the command has ended, so the log is complete here.
      std::ifstream in(log);
      *output = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Exit codes are never negative, so -1 can only mean that the command did not end normally,
    // for example through a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Activation, CreatesFromTheRegisteredModuleAndUnloadsWhenIdle) {
  RegisterServer(Server("marked"));
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  // The count covers modules loaded by activation; releasing the last object does not unload one,
  // only CoFreeUnusedLibraries does.
  EXPECT_EQ(CoLoadedModuleCount(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 1u) << "an object is alive: the module must stay";
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 0u);
}

// Each failure is a result with its reason as error information: what is wrong, what to do.
TEST_F(Activation, FailuresAreResults) {
  // Starts as a non-null value, so the check below proves that a failed call sets the pointer to
  // null.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // Taking the text also removes it, so each later check sees the reason of its own failure and
  // not an older one.
  EXPECT_EQ(TakeErrorDescription(), "the class " + GuidToRegistryText(kTestClass) +
                                        " is not registered in " + m_store +
                                        "; register the module with regsvr, or reinstall");
  RegisterServer(m_folder + "/missing.ax");
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_DLLNOTFOUND);
  EXPECT_NE(TakeErrorDescription().find("missing.ax\" registered for the class " +
                                        GuidToRegistryText(kTestClass) +
                                        " cannot be loaded: there is no such file"),
            std::string::npos);
  // A module cut short loads as no module, without taking the process with it.
  {
    // The cut file keeps its beginning and so still looks like a module at first sight. With pages
    // of 4096 bytes, 5000 bytes end 904 bytes into the second page.
    std::ifstream whole(Server("marked"), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(whole),
                            std::istreambuf_iterator<char>()};
    // Past the first page: the code segment and those after it are cut.
    std::ofstream(m_folder + "/cut.ax", std::ios::binary) << image.substr(0, 5000);
  }
  RegisterServer(m_folder + "/cut.ax");
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_DLLNOTFOUND);
  EXPECT_NE(TakeErrorDescription().find("it is not a whole module"), std::string::npos);
  // A damaged store says so in the registry's own words.
  std::ofstream(m_store) << "<registry><key name=";
  // The code is the same as for a class that was never registered; only the text tells that the
  // store could not be read.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_NE(TakeErrorDescription().find("registry store " + m_store + " is damaged"),
            std::string::npos);
  // The damaged store has to go first, because RegisterServer could not write into it.
  std::filesystem::remove(m_store);
  RegisterServer(Server("marked"));
  // The module loads this time, but the object does not offer the requested interface, which is a
  // different failure from a missing class.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p),
            E_NOINTERFACE);
  CoFreeUnusedLibraries();
}

TEST_F(Activation, MapperRegistersListsAndUnregistersFilters) {
  IFilterMapper2* mapper = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             reinterpret_cast<void**>(&mapper)),
            S_OK);
  const REGPINTYPES types[] = {{&GUID_NULL, &GUID_NULL}};
  // The first flag of each pin is bRendered, the second bOutput. Both are inputs that render,
  // which is why the flags read back below are REG_PINFLAG_B_RENDERER alone.
  const REGFILTERPINS pins[] = {
      {u"Video Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types},
      {u"Audio Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types},
  };
  REGFILTER2 rf{};
  // Version 1 says that the pins are described by REGFILTERPINS, so cPins and rgPins are the
  // fields that count.
  rf.dwVersion = 1;
  rf.dwMerit = 0x200000;
  rf.cPins = 2;
  rf.rgPins = pins;
  ASSERT_EQ(mapper->RegisterFilter(kTestClass, u"Test Export", nullptr,
                                   &CLSID_LegacyAmFilterCategory, nullptr, &rf),
            S_OK);

  std::vector<RegisteredFilter> filters;
  ASSERT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, filters), S_OK);
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].clsid, kTestClass);
  EXPECT_EQ(filters[0].name, "Test Export");
  EXPECT_EQ(filters[0].merit, 0x200000u);
  ASSERT_EQ(filters[0].pins.size(), 2u);
  EXPECT_EQ(filters[0].pins[1].name, "Audio Input");
  EXPECT_EQ(filters[0].pins[1].flags, REG_PINFLAG_B_RENDERER);
  ASSERT_EQ(filters[0].pins[0].types.size(), 1u);

  EXPECT_EQ(mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, kTestClass), S_OK);
  // The first call removed the entry, so the second one has nothing to find and says so.
  EXPECT_EQ(mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, kTestClass),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The vector still holds the filter from the first listing; the call must empty it, not append
  // to it.
  ASSERT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, filters), S_OK);
  EXPECT_TRUE(filters.empty());

  IFilterMapper* old = nullptr;
  // The same object also answers to the older interface. That reference is counted separately and
  // released separately.
  ASSERT_EQ(mapper->QueryInterface(IID_IFilterMapper, reinterpret_cast<void**>(&old)), S_OK);
  old->Release();
  mapper->Release();
}

TEST_F(Activation, RegsvrCallsOnlyModulesMarkedSelfRegistering) {
  // The unmarked module is refused with a code of its own, and the missing key shows that its
  // registration was never run.
  EXPECT_EQ(RunRegsvr("'" + Server("unmarked") + "'"), 4);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "QuorvaneTestServer", 0, KEY_READ, &key),
            ERROR_SUCCESS);

  EXPECT_EQ(RunRegsvr("'" + Server("marked") + "'"), 0);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "QuorvaneTestServer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Unregistering goes through the module as well and must take away the key that registering
  // made.
  EXPECT_EQ(RunRegsvr("-u '" + Server("marked") + "'"), 0);
  EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "QuorvaneTestServer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  std::string said;
  EXPECT_EQ(RunRegsvr("'" + m_folder + "/none.ax'", &said), 3);
  // The complete output is compared, so the wording, the path and the final line break are all
  // part of what regsvr promises.
  EXPECT_EQ(said, "regsvr: cannot load " + m_folder + "/none.ax: there is no such file\n");
  std::ofstream(m_folder + "/notes.txt") << "no module";
  EXPECT_EQ(RunRegsvr("'" + m_folder + "/notes.txt'", &said), 3);
  EXPECT_EQ(said, "regsvr: cannot load " + m_folder +
                      "/notes.txt: it is not a module (a shared library); give the path of a "
                      "filter module such as pspexport.ax\n");
  // Without a module to work on, regsvr ends with 2, apart from 3 for one that cannot be loaded
  // and 4 for one that is not marked.
  EXPECT_EQ(RunRegsvr(""), 2);
}

}  // namespace
