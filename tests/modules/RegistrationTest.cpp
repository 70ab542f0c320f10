// Self-registration of a module built from the shared entry points, through the registration
// tool and in process, and activation of what it registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "ModuleFixture.h"
#include "TestModuleIds.h"
#include "com/Activation.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "graph/FilterMapper.h"
#include "win32/Library.h"

namespace {

const std::string kFilterKey = "CLSID\\" + GuidToRegistryText(kModuleFilterClass);
const std::string kHelperKey = "CLSID\\" + GuidToRegistryText(kModuleHelperClass);
// The mapper's entry is kept under the category's key, so a registration writes to two separate
// places and removing it has to clear both.
const std::string kInstanceKey = "CLSID\\" + GuidToRegistryText(CLSID_LegacyAmFilterCategory) +
                                 "\\Instance\\" + GuidToRegistryText(kModuleFilterClass);
constexpr CLSID kUnrelatedClass = MakeGuid("0b8e2f4c-7d61-4a3e-9c5b-1e2d3c4b5a69");

std::vector<RegisteredFilter> Filters() {
  std::vector<RegisteredFilter> filters;
  // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function that
  // returns a value.
  EXPECT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, filters), S_OK);
  return filters;
}

// Narrows the list to one class, so the tests can count its entries whatever else is registered; a
// second entry for the same class would show as a size of 2.
std::vector<RegisteredFilter> FiltersOf(REFCLSID clsid) {
  std::vector<RegisteredFilter> all = Filters(), found;
  std::copy_if(all.begin(), all.end(), std::back_inserter(found),
               [&](const auto& f) { return f.clsid == clsid; });
  return found;
}

class RegistrationTest : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // A fatal failure in the helper returns from the helper only, but gtest then skips the test
    // body, so no test runs without the unrelated entries.
    RegisterUnrelated();
  }

  // Another module's server key and mapper entry, which registering ours must leave alone.
  void RegisterUnrelated() {
    HKEY key = nullptr;
    const std::string path = "CLSID\\" + GuidToRegistryText(kUnrelatedClass) + "\\InprocServer32";
    // RegCreateKeyExA creates missing parents too, so this one call makes both the class key and
    // its InprocServer32 key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // Zeroed first, so the entry has no pins; only version and merit are set.
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    rf.dwMerit = MERIT_NORMAL;
    EXPECT_EQ(mapper->RegisterFilter(kUnrelatedClass, u"Unrelated", nullptr,
                                     &CLSID_LegacyAmFilterCategory, nullptr, &rf),
              S_OK);
    mapper->Release();
  }
};

// Registering one module from several processes at once (two installers, a script run twice):
// each registration is one transaction of the store, so none fails on keys the other removed
// in between, and what stays is one whole registration.
TEST_F(RegistrationTest, RegistrationsAtOnceAllSucceedAndLeaveOneWholeRegistration) {
  // Copied once before the threads start, since they all register this same file.
  CopyModule("modtest.ax", "modtest.ax");
  std::vector<std::thread> runs;
  std::atomic<int> failed{0};
  // Eight threads with four rounds each make 32 registrations. They all add to one failure count,
  // which is why it is atomic.
  for (int i = 0; i < 8; ++i)
    runs.emplace_back([&] {
      for (int round = 0; round < 4; ++round)
        if (RunTool("regsvr' modtest.ax", m_folder) != 0) ++failed;
    });
  // The threads use locals of this test by reference, so they have to be joined before the count
  // is read or the test returns.
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(QueryText(kFilterKey, nullptr), "Module Test Filter");
  // 32 runs must still leave a single mapper entry, and the unrelated one must have survived them.
  EXPECT_EQ(FiltersOf(kModuleFilterClass).size(), 1u);
  EXPECT_EQ(FiltersOf(kUnrelatedClass).size(), 1u);
}

TEST_F(RegistrationTest, ToolRegistersResolvedPathAndUnregistersExactlyWhatItWrote) {
  const std::string modulePath = CopyModule("modtest.ax", "real/modtest.ax");
  std::filesystem::create_directory_symlink(m_folder + "/real", m_folder + "/alias");
  // Taken after SetUp, so the unrelated module's keys are in it: they don't show up as added, and
  // unregistering has to leave them in place.
  const std::set<std::string> before = AllKeys();

  // A relative path through a link and "..": what is stored is the module's real path.
  ASSERT_EQ(RunTool("regsvr' alias/../alias/modtest.ax", m_folder), 0);

  EXPECT_EQ(QueryText(kFilterKey, nullptr), "Module Test Filter");
  EXPECT_EQ(QueryText(kFilterKey + "\\InprocServer32", nullptr), modulePath);
  EXPECT_EQ(QueryText(kFilterKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(QueryText(kHelperKey, nullptr), "Module Test Helper");
  EXPECT_EQ(QueryText(kHelperKey + "\\InprocServer32", nullptr), modulePath);

  std::set<std::string> added;
  const std::set<std::string> after = AllKeys();
  // Both sets are sorted, as set_difference requires. What remains is exactly the keys the
  // registration created.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(added, added.end()));
  // Two server keys for each of the two classes and one mapper entry, five in all. The helper has
  // no setup record and so no instance key.
  const std::set<std::string> expected = {kFilterKey, kFilterKey + "\\InprocServer32", kHelperKey,
                                          kHelperKey + "\\InprocServer32", kInstanceKey};
  EXPECT_EQ(added, expected);

  // The mapper lists the filter under its setup name, with the shared pin table; the entry
  // without a setup record is not listed.
  const auto listed = FiltersOf(kModuleFilterClass);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Module Test Filter (setup name)");
  EXPECT_EQ(listed[0].merit, MERIT_DO_NOT_USE);
  // Fatal, because the loop below indexes both pins and would read past the end of a shorter list.
  ASSERT_EQ(listed[0].pins.size(), 2u);
  const char* pinNames[] = {"Video Input", "Audio Input"};
  for (std::size_t i = 0; i < 2; ++i) {
    const RegisteredPin& pin = listed[0].pins[i];
    EXPECT_EQ(pin.name, pinNames[i]);
    EXPECT_EQ(pin.flags, REG_PINFLAG_B_RENDERER) << "rendered input, one instance";
    // Fatal for the same reason: the next lines read the first type.
    ASSERT_EQ(pin.types.size(), 1u);
    EXPECT_EQ(pin.types[0].major, GUID_NULL);
    EXPECT_EQ(pin.types[0].minor, GUID_NULL);
  }
  EXPECT_TRUE(FiltersOf(kModuleHelperClass).empty());

  // Unregistered by another spelling of the path than it was registered with; the keys have to go
  // all the same.
  ASSERT_EQ(RunTool("regsvr' -u real/modtest.ax", m_folder), 0);
  EXPECT_EQ(AllKeys(), before);
  EXPECT_EQ(FiltersOf(kUnrelatedClass).size(), 1u);
}

TEST_F(RegistrationTest, RegisteringAgainReplacesAndUnregisteringTwiceSucceeds) {
  const std::string modulePath = CopyModule("modtest.ax", "modtest.ax");
  // Loaded into this process, so the entry points' own results can be checked, and not just the
  // tool's exit code.
  HMODULE module = LoadLibraryA(modulePath.c_str());
  ASSERT_NE(module, nullptr);
  auto reg = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllRegisterServer"));
  // DllUnregisterServer has the same signature as DllRegisterServer, so one function type serves
  // both.
  auto unreg =
      reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);

  const std::set<std::string> before = AllKeys();
  ASSERT_EQ(reg(), S_OK);
  const std::set<std::string> once = AllKeys();
  ASSERT_EQ(reg(), S_OK);
  // The keys must be the same after one and after two registrations. A set of keys is compared
  // here, so the number of mapper entries is checked on its own below.
  EXPECT_EQ(AllKeys(), once);
  EXPECT_EQ(FiltersOf(kModuleFilterClass).size(), 1u);

  EXPECT_EQ(unreg(), S_OK);
  EXPECT_EQ(unreg(), S_OK) << "nothing left to remove is no failure";
  // Back to the state before the first registration, though it was registered twice and the second
  // removal found nothing.
  EXPECT_EQ(AllKeys(), before);
  FreeLibrary(module);
}

TEST_F(RegistrationTest, RegisteredClassIsActivatedAndTheModuleUnloadsWhenIdle) {
  CopyModule("modtest.ax", "modtest.ax");
  ASSERT_EQ(RunTool("regsvr' modtest.ax", m_folder), 0);
  // The registration ran through the tool, so COM has loaded no module in this process yet. This
  // is the base for the counts below.
  ASSERT_EQ(CoLoadedModuleCount(), 0u);

  IPersist* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kModuleFilterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  // Starts as the null identifier, so the comparison below holds only if GetClassID wrote its
  // result.
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(object->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kModuleFilterClass);
  EXPECT_EQ(CoLoadedModuleCount(), 1u);

  // The same call is made twice with only the release in between, so the change from 1 to 0 shows
  // that it was the object that held the module.
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 1u) << "a live object keeps its module";
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 0u);
}

}  // namespace
