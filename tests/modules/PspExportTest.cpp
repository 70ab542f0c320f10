// pspexport.ax as COM and the registration tool see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "PspExportFixture.h"
#include "com/Activation.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graph/FilterMapper.h"
#include "win32/Library.h"

namespace {

std::string Key(REFCLSID clsid) { return "CLSID\\" + GuidToRegistryText(clsid); }
std::string InstanceKey(REFCLSID clsid) {
  // The mapper's entry lies under the category's key, apart from the filter's own server key.
  return Key(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidToRegistryText(clsid);
}

std::vector<RegisteredFilter> Listed() {
  std::vector<RegisteredFilter> filters;
  // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
  EXPECT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, filters), S_OK);
  return filters;
}

TEST_F(PspExport, RegistersOneServerKeyAndOneMapperEntryAndRemovesExactlyThose) {
  const std::string modulePath = CopyModule("pspexport.ax", "modules/pspexport.ax");
  const std::string mediaPath = CopyModule("mediaexport.ax", "modules/mediaexport.ax");
  // Registered before the snapshot, so mediaexport's keys belong to "before": they stay out of the
  // difference below and must still be there at the end.
  ASSERT_EQ(RunTool("regsvr' modules/mediaexport.ax", m_folder), 0);
  const std::set<std::string> before = AllKeys();

  // The detour through ".." shows that the stored path is the resolved one, compared with
  // modulePath below.
  ASSERT_EQ(RunTool("regsvr' ./modules/../modules/pspexport.ax", m_folder), 0);
  std::set<std::string> added;
  const std::set<std::string> after = AllKeys();
  // set_difference needs both ranges sorted, which std::set gives. It shows added keys only; a key
  // lost on the way is caught by the comparison with "before" after unregistering.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(added, added.end()));
  const std::set<std::string> expected = {Key(CLSID_ffPspExportFilter),
                                          Key(CLSID_ffPspExportFilter) + "\\InprocServer32",
                                          InstanceKey(CLSID_ffPspExportFilter)};
  EXPECT_EQ(added, expected);
  EXPECT_EQ(QueryText(Key(CLSID_ffPspExportFilter), nullptr), "Plonder ff PSP Export");
  EXPECT_EQ(QueryText(Key(CLSID_ffPspExportFilter) + "\\InprocServer32", nullptr), modulePath);

  // Each module's filters under their own class identifiers (mediaexport's eight and this
  // one); the MPEG-4 filter is listed under its setup name while its server key carries the
  // display name.
  std::vector<RegisteredFilter> listed = Listed();
  EXPECT_EQ(listed.size(), 9u);
  // rfind with position 0 can match only at the start, so this drops each name that doesn't begin
  // with the prefix.
  std::erase_if(listed,
                [](const RegisteredFilter& f) { return f.name.rfind("Plonder ff", 0) != 0; });
  ASSERT_EQ(listed.size(), 2u);
  // Sorted so that the indices below don't depend on the order in which the mapper lists its
  // entries: "MP4" comes before "PSP".
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(listed[0].name, "Plonder ff MP4 Export");
  EXPECT_EQ(listed[0].clsid, CLSID_ffMpeg4ExportFilter);
  EXPECT_EQ(listed[1].name, "Plonder ff PSP Export");
  EXPECT_EQ(listed[1].clsid, CLSID_ffPspExportFilter);
  for (const RegisteredFilter& f : listed) {
    EXPECT_EQ(f.merit, MERIT_DO_NOT_USE) << f.name;
    EXPECT_EQ(f.pins.size(), 2u) << f.name;
  }
  EXPECT_EQ(QueryText(Key(CLSID_ffMpeg4ExportFilter), nullptr), "Plonder ff MPEG-4 Export");
  EXPECT_EQ(QueryText(Key(CLSID_ffMpeg4ExportFilter) + "\\InprocServer32", nullptr), mediaPath);

  ASSERT_EQ(RunTool("regsvr' -u modules/pspexport.ax", m_folder), 0);
  EXPECT_EQ(AllKeys(), before);
}

TEST_F(PspExport, EachModuleServesOnlyItsOwnClasses) {
  // The four rows cross both modules with both classes, so each class is seen served by one module
  // and refused by the other.
  struct Case {
    const char* module;
    CLSID clsid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"pspexport.ax", CLSID_ffPspExportFilter, S_OK},
      // The MPEG-4 exporter is in pspexport as the PSP exporter's base, its filter is not.
      {"pspexport.ax", CLSID_ffMpeg4ExportFilter, CLASS_E_CLASSNOTAVAILABLE},
      {"mediaexport.ax", CLSID_ffMpeg4ExportFilter, S_OK},
      {"mediaexport.ax", CLSID_ffPspExportFilter, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    // Loaded straight from the build folder: the factory is asked through the module's export, so
    // nothing has to be registered first.
    HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/" + c.module).c_str());
    ASSERT_NE(module, nullptr) << c.module;
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ClassFactory(module, c.clsid, &factory), c.expected) << c.module;
    // The factory's code lives in the module, so it must be released before FreeLibrary. In the
    // refused cases the pointer is still null from its initialisation.
    if (factory != nullptr) factory->Release();
    FreeLibrary(module);
  }
}

// An outer object needs the inner one's own IUnknown to control its lifetime, so COM lets an
// aggregated creation ask for that interface alone.
TEST_F(PspExport, AggregationOnlyThroughIUnknown) {
  HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/pspexport.ax").c_str());
  ASSERT_NE(module, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(ClassFactory(module, CLSID_ffPspExportFilter, &factory), S_OK);

  // Lives on the stack, so Release only counts and deletes nothing. The count starts at 1 for the
  // test itself.
  struct COuter final : IUnknown {
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
  } outer;
  // Starts non-null, so the null check below proves that the failing call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IffMpegCodecs, &out), E_NOINTERFACE);

  // This pointer is the inner object's own, non-delegating IUnknown; its references don't count on
  // the outer object.
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IffMpegCodecs* codecs = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IffMpegCodecs, reinterpret_cast<void**>(&codecs)), S_OK);
  // One reference of the test's and one taken for codecs by QueryInterface make 2.
  EXPECT_EQ(outer.refs, 2u) << "the aggregated interface counts on its owner";
  // The order matters: codecs counts on the outer object and doesn't keep the inner one alive, so
  // it has to go before the last reference to inner does.
  codecs->Release();
  inner->Release();
  factory->Release();
  auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  // With the object and the factory both released nothing holds the module, and it has to be asked
  // while it is still loaded.
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(module);
}

TEST_F(PspExport, CreatedThroughComWithTheExportersCodecs) {
  CopyModule("pspexport.ax", "pspexport.ax");
  ASSERT_EQ(RunTool("regsvr' pspexport.ax", m_folder), 0);
  IffMpegCodecs* codecs = nullptr;
  // Goes by way of the registry keys the tool has just written, unlike the tests above that load
  // the module themselves.
  ASSERT_EQ(CoCreateInstance(CLSID_ffPspExportFilter, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IffMpegCodecs, reinterpret_cast<void**>(&codecs)),
            S_OK);
  DWORD video = 0, audio = 0;
  EXPECT_EQ(codecs->GetVideoCodec(&video), S_OK);
  EXPECT_EQ(codecs->GetAudioCodec(&audio), S_OK);
  EXPECT_EQ(video, 12u);
  EXPECT_EQ(audio, 0x15002u);
  EXPECT_EQ(CoLoadedModuleCount(), 1u);
  codecs->Release();
  // Unloads only modules that report themselves idle, so the last reference has to be released
  // first; the count then falls from 1 to 0.
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 0u);
}

}  // namespace
