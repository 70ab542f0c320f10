// mediaexport.ax as the registration tool and COM see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PspExportFixture.h"
#include "dshow/Uuids.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graph/FilterMapper.h"
#include "quicktime/QuickTimeInterfaces.h"

namespace {

// Spells the path the way CollectKeys builds it, relative to HKEY_CLASSES_ROOT with backslashes,
// so the result can be compared as text with AllKeys and passed to QueryText.
std::string Key(REFCLSID clsid) { return "CLSID\\" + GuidToRegistryText(clsid); }

struct SEntry {
  CLSID clsid;
  const char* displayName;  // the server key's
  const char* setupName;    // the filter mapper's
};

// The FFmpeg filter is listed under a name of its own.
const SEntry kEntries[] = {
    {CLSID_QuickTime3gpExportFilter, "Plonder QT 3GP Export", "Plonder QT 3GP Export"},
    {CLSID_QuickTimeMp4ExportFilter, "Plonder QT MP4 Export", "Plonder QT MP4 Export"},
    {CLSID_QuickTimeAppleTvExportFilter, "Plonder QT Apple TV Export",
     "Plonder QT Apple TV Export"},
    {CLSID_QuickTimeIphoneExportFilter, "Plonder QT iPhone Export", "Plonder QT iPhone Export"},
    {CLSID_QuickTimeIpodExportFilter, "Plonder QT iPod Export", "Plonder QT iPod Export"},
    {CLSID_QuickTimeEncoderFilter, "Plonder QuickTime Encoder", "Plonder QuickTime Encoder"},
    {CLSID_QuickTimeMovExportFilter, "Plonder QT MOV Export", "Plonder QT MOV Export"},
    {CLSID_ffMpeg4ExportFilter, "Plonder ff MPEG-4 Export", "Plonder ff MP4 Export"},
};

using MediaExport = PspExport;

// Takes snapshots of the key paths before and after registration and compares their difference
// with the set built from kEntries. Snapshots hold paths only, so values are checked separately
// through QueryText.
TEST_F(MediaExport, RegistersEightFiltersAndRemovesExactlyThose) {
  // The canonical path: InprocServer32 must hold exactly this, although regsvr is given a relative
  // one.
  const std::string modulePath = CopyModule("mediaexport.ax", "modules/mediaexport.ax");
  // The other module's filter makes the keys both share.
  CopyModule("pspexport.ax", "modules/pspexport.ax");
  // The quote after regsvr closes the one RunTool opens before the binary folder; without it the
  // shell would see an unbalanced quote.
  ASSERT_EQ(RunTool("regsvr' modules/pspexport.ax", m_folder), 0);
  // Taken after pspexport.ax is registered, so the shared keys count as already present and stay
  // out of the difference.
  const std::set<std::string> before = AllKeys();
  ASSERT_EQ(RunTool("regsvr' modules/mediaexport.ax", m_folder), 0);

  std::set<std::string> expected;
  for (const SEntry& e : kEntries) {
    expected.insert(Key(e.clsid));
    expected.insert(Key(e.clsid) + "\\InprocServer32");
    // The third key of each filter, its entry in the mapper's category: eight filters make 24
    // expected keys.
    expected.insert(Key(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
                    GuidToRegistryText(e.clsid));
    EXPECT_EQ(QueryText(Key(e.clsid), nullptr), e.displayName);
    EXPECT_EQ(QueryText(Key(e.clsid) + "\\InprocServer32", nullptr), modulePath);
  }
  std::set<std::string> added;
  const std::set<std::string> after = AllKeys();
  // Both ranges must be sorted, which std::set ensures. This finds additions only; a key lost on
  // the way shows in the last comparison of the test.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(added, added.end()));
  EXPECT_EQ(added, expected);

  std::vector<RegisteredFilter> listed;
  ASSERT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, listed), S_OK);
  // The extra one is the filter of pspexport.ax: 8 + 1 = 9.
  ASSERT_EQ(listed.size(), std::size(kEntries) + 1);
  for (const SEntry& e : kEntries) {
    auto f = std::find_if(listed.begin(), listed.end(),
                          [&](const RegisteredFilter& r) { return r.clsid == e.clsid; });
    ASSERT_NE(f, listed.end()) << e.setupName;
    EXPECT_EQ(f->name, e.setupName);
    EXPECT_EQ(f->merit, MERIT_DO_NOT_USE) << e.setupName;
    EXPECT_EQ(f->pins.size(), 2u) << e.setupName;
  }

  // The snapshot includes the keys of pspexport.ax, so removing a shared key fails here just as
  // leaving one behind does.
  ASSERT_EQ(RunTool("regsvr' -u modules/mediaexport.ax", m_folder), 0);
  EXPECT_EQ(AllKeys(), before);
}

TEST_F(MediaExport, ServesItsOwnClassesOnly) {
  // Loaded straight from the build folder and asked through its entry point, so no registration is
  // involved.
  HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/mediaexport.ax").c_str());
  ASSERT_NE(module, nullptr);
  for (const SEntry& e : kEntries) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ClassFactory(module, e.clsid, &factory), S_OK) << e.displayName;
    // Released before FreeLibrary, since the factory's code lives in the module.
    if (factory != nullptr) factory->Release();
  }
  IClassFactory* factory = nullptr;
  EXPECT_EQ(ClassFactory(module, CLSID_ffPspExportFilter, &factory), CLASS_E_CLASSNOTAVAILABLE);
  FreeLibrary(module);
}

TEST_F(MediaExport, QuickTimeFilterThroughComAnswersItsExportType) {
  CopyModule("mediaexport.ax", "modules/mediaexport.ax");
  ASSERT_EQ(RunTool("regsvr' modules/mediaexport.ax", m_folder), 0);
  IQuickTimeExportSettings* settings = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QuickTimeIpodExportFilter, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IQuickTimeExportSettings, reinterpret_cast<void**>(&settings)),
            S_OK);
  DWORD type = 0;
  EXPECT_EQ(settings->GetExportType(&type), S_OK);
  // The four characters are packed with the first in the highest byte: 0x4D 'M', 0x34 '4', 0x56
  // 'V', 0x20 space.
  EXPECT_EQ(type, 0x4D345620u) << "'M4V '";
  settings->Release();
  // Unloads only modules that report no live objects, so the release has to come first; a leaked
  // reference would keep the count above zero.
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 0u);
}

}  // namespace
