// pspexport.ax as COM and the registration tool see it, and two copies of it in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "ModuleFixture.h"
#include "com/Activation.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graph/FilterMapper.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "win32/Library.h"

namespace {

std::string Key(REFCLSID clsid) { return "CLSID\\" + GuidToRegistryText(clsid); }
std::string InstanceKey(REFCLSID clsid) {
  return Key(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidToRegistryText(clsid);
}

std::vector<RegisteredFilter> Listed() {
  std::vector<RegisteredFilter> filters;
  EXPECT_EQ(ListRegisteredFilters(CLSID_LegacyAmFilterCategory, filters), S_OK);
  return filters;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class PspExport : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    std::filesystem::create_directories(m_folder + "/common/Quorvane G5");
    std::filesystem::create_directories(m_folder + "/user");
    setenv("XDG_CONFIG_DIRS", (m_folder + "/common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_folder + "/user").c_str(), 1);
    SetEncoder(QUORVANE_BIN_DIR);
  }
  void SetEncoder(const std::string& folder) {
    std::ofstream(m_folder + "/common/Quorvane G5/etc.ini") << "[ffMpeg]\nEncoder=" << folder << "\n";
  }

  // A module's class factory for `clsid`, or the failure.
  static HRESULT ClassFactory(HMODULE module, REFCLSID clsid, IClassFactory** factory) {
    auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (get == nullptr) return E_UNEXPECTED;
    return get(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
  }
};

TEST_F(PspExport, RegistersOneServerKeyAndOneMapperEntryAndRemovesExactlyThose) {
  const std::string modulePath = CopyModule("pspexport.ax", "modules/pspexport.ax");
  const std::string mediaPath = CopyModule("mediaexport.ax", "modules/mediaexport.ax");
  ASSERT_EQ(RunTool("regsvr' modules/mediaexport.ax", m_folder), 0);
  const std::set<std::string> before = AllKeys();

  ASSERT_EQ(RunTool("regsvr' ./modules/../modules/pspexport.ax", m_folder), 0);
  std::set<std::string> added;
  const std::set<std::string> after = AllKeys();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
  const std::set<std::string> expected = {Key(CLSID_ffPspExportFilter), Key(CLSID_ffPspExportFilter) + "\\InprocServer32",
                                          InstanceKey(CLSID_ffPspExportFilter)};
  EXPECT_EQ(added, expected);
  EXPECT_EQ(QueryText(Key(CLSID_ffPspExportFilter), nullptr), "Plonder ff PSP Export");
  EXPECT_EQ(QueryText(Key(CLSID_ffPspExportFilter) + "\\InprocServer32", nullptr), modulePath);

  // Each module's filter under its own class identifier; the MPEG-4 filter is listed under
  // its setup name while its server key carries the display name.
  std::vector<RegisteredFilter> listed = Listed();
  ASSERT_EQ(listed.size(), 2u);
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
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
    HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/" + c.module).c_str());
    ASSERT_NE(module, nullptr) << c.module;
    IClassFactory* factory = nullptr;
    EXPECT_EQ(ClassFactory(module, c.clsid, &factory), c.expected) << c.module;
    if (factory != nullptr) factory->Release();
    FreeLibrary(module);
  }
}

TEST_F(PspExport, AggregationOnlyThroughIUnknown) {
  HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/pspexport.ax").c_str());
  ASSERT_NE(module, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(ClassFactory(module, CLSID_ffPspExportFilter, &factory), S_OK);

  struct COuter final : IUnknown {
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
  } outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IffMpegCodecs, &out), E_NOINTERFACE);

  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IffMpegCodecs* codecs = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IffMpegCodecs, reinterpret_cast<void**>(&codecs)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the aggregated interface counts on its owner";
  codecs->Release();
  inner->Release();
  factory->Release();
  auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(module);
}

TEST_F(PspExport, CreatedThroughComWithTheExportersCodecs) {
  CopyModule("pspexport.ax", "pspexport.ax");
  ASSERT_EQ(RunTool("regsvr' pspexport.ax", m_folder), 0);
  IffMpegCodecs* codecs = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ffPspExportFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IffMpegCodecs,
                             reinterpret_cast<void**>(&codecs)),
            S_OK);
  DWORD video = 0, audio = 0;
  EXPECT_EQ(codecs->GetVideoCodec(&video), S_OK);
  EXPECT_EQ(codecs->GetAudioCodec(&audio), S_OK);
  EXPECT_EQ(video, 12u);
  EXPECT_EQ(audio, 0x15002u);
  EXPECT_EQ(CoLoadedModuleCount(), 1u);
  codecs->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(CoLoadedModuleCount(), 0u);
}

// Two copies of the module stand for the two modules: each carries its own process-wide
// bridge and its own current tag table.
class TwoCopies : public PspExport {
 protected:
  static int StubCalls(const std::string& folder) {
    HMODULE stub = LoadLibraryA((folder + "/encbridge.so").c_str());
    if (!stub) return -1;
    auto calls = reinterpret_cast<int (*)()>(GetProcAddress(stub, "stub_calls"));
    const int value = calls ? calls() : -1;
    FreeLibrary(stub);
    return value;
  }
  IBaseFilter* NewFilter(HMODULE module) {
    IClassFactory* factory = nullptr;
    if (FAILED(ClassFactory(module, CLSID_ffPspExportFilter, &factory))) return nullptr;
    IBaseFilter* filter = nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    return filter;
  }
};

TEST_F(TwoCopies, EachCopyHasItsOwnBridgeAndTagTable) {
  const std::string stub = m_folder + "/stub";
  std::filesystem::create_directories(stub);
  std::filesystem::copy_file(std::string(QUORVANE_BIN_DIR) + "/bridgestubs/full/encbridge.so", stub + "/encbridge.so");
  const std::string input = m_folder + "/input.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30000/1001 -f lavfi -i "
                         "sine=sample_rate=48000 -t 1 -c:v mpeg4 -c:a aac -ac 2 '" + input + "'").c_str()),
            0);

  HMODULE first = LoadLibraryA(CopyModule("pspexport.ax", "first/first.ax").c_str());
  HMODULE second = LoadLibraryA(CopyModule("pspexport.ax", "second/second.ax").c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);

  // The first copy's filter binds the stub; the second copy's filter, made after "etc.ini"
  // names the real bridge, is the first filter of its own copy and binds that one. Had the
  // copies shared the bridge, the second filter's initialisation would have gone to the stub.
  SetEncoder(stub);
  IBaseFilter* early = NewFilter(first);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(StubCalls(stub), 1);
  SetEncoder(QUORVANE_BIN_DIR);

  // The second copy's filter, made by the conversion task, outlives the first copy's, whose
  // tag table (current in its own copy) goes with it; the tags still reach the file.
  const std::string output = m_folder + "/out.mp4";
  CDirectShowSystem2::sLoadff = true;
  CDxTask task;
  bool released = false;
  int stubCallsWithBoth = -1;
  task.SetFilterFactory([&](REFCLSID, IBaseFilter** filter) -> HRESULT {
    *filter = NewFilter(second);
    if (!released) {
      stubCallsWithBoth = StubCalls(stub);  // the stub is unloaded with the first filter
      early->Release();
      released = true;
    }
    return *filter ? S_OK : E_FAIL;
  });
  SDxTaskItem item;
  item.source = input;
  item.exportFilter = CLSID_ffPspExportFilter;
  item.output = output;
  item.tags = {{"TT2", "Copy Title"}};
  task.SetData({item});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(60000));
  ASSERT_EQ(task.Results().size(), 1u);
  EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
  EXPECT_TRUE(released);
  EXPECT_EQ(stubCallsWithBoth, 1) << "the second copy's filter must not call the first copy's bridge";

  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + output + "'"),
            "mov,mp4,m4a,3gp,3g2,mj2\n");
  EXPECT_EQ(RunCommand("exiftool -s -s -s -ItemList:Title '" + output + "'"), "Copy Title\n");

  FreeLibrary(second);
  FreeLibrary(first);
}

}  // namespace
