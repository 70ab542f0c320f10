// The two modules in one process, and two copies of pspexport.ax standing for them.
#include <gtest/gtest.h>

#include <mutex>

#include "PspExportFixture.h"
#include "appframe2/DeviceProfile.h"
#include "appframe2/OutputPlan.h"
#include "dshow/Interfaces.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "quicktime/QuickTimeInterfaces.h"

namespace {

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
  IBaseFilter* NewFilter(HMODULE module, REFCLSID clsid = CLSID_ffPspExportFilter) {
    IClassFactory* factory = nullptr;
    if (FAILED(ClassFactory(module, clsid, &factory))) return nullptr;
    IBaseFilter* filter = nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    return filter;
  }
};

// The second module: pspexport.ax again, or mediaexport.ax with its MPEG-4 filter.
struct SSecond {
  const char* name;
  const char* module;
  CLSID filter;
};

class TwoModules : public TwoCopies, public testing::WithParamInterface<SSecond> {};

TEST_P(TwoModules, EachHasItsOwnBridgeAndTagTable) {
  const std::string stub = m_folder + "/stub";
  std::filesystem::create_directories(stub);
  std::filesystem::copy_file(std::string(QUORVANE_BIN_DIR) + "/bridgestubs/full/encbridge.so",
                             stub + "/encbridge.so");
  const std::string input = m_folder + "/input.mp4";
  ASSERT_EQ(
      std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30000/1001 -f lavfi -i "
                   "sine=sample_rate=48000 -t 1 -c:v mpeg4 -c:a aac -ac 2 '" +
                   input + "'")
                      .c_str()),
      0);

  HMODULE first = LoadLibraryA(CopyModule("pspexport.ax", "first/first.ax").c_str());
  HMODULE second = LoadLibraryA(CopyModule(GetParam().module, "second/second.ax").c_str());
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
    *filter = NewFilter(second, GetParam().filter);
    if (!released) {
      stubCallsWithBoth = StubCalls(stub);  // the stub is unloaded with the first filter
      early->Release();
      released = true;
    }
    return *filter ? S_OK : E_FAIL;
  });
  SDxTaskItem item;
  item.source = input;
  item.exportFilter = GetParam().filter;
  item.output = output;
  item.tags = {{"TT2", "Copy Title"}};
  task.SetData({item});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(60000));
  ASSERT_EQ(task.Results().size(), 1u);
  EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
  EXPECT_TRUE(released);
  EXPECT_EQ(stubCallsWithBoth, 1)
      << "the second copy's filter must not call the first copy's bridge";

  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" +
                       output + "'"),
            "mov,mp4,m4a,3gp,3g2,mj2\n");
  EXPECT_EQ(RunCommand("exiftool -s -s -s -ItemList:Title '" + output + "'"), "Copy Title\n");

  FreeLibrary(second);
  FreeLibrary(first);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, TwoModules,
    testing::Values(SSecond{"PspTwice", "pspexport.ax", CLSID_ffPspExportFilter},
                    SSecond{"PspAndMediaExport", "mediaexport.ax", CLSID_ffMpeg4ExportFilter}),
    [](const auto& info) { return std::string(info.param.name); });

// What a task made and ended, in order: "made N" when item N's filter was made, "ended N" when
// its conversion ended.
class CRecordingTask : public CDxTask {
 public:
  void Record(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(what);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
  }

 protected:
  void OnItemEnded(LONG index, const SDxTaskItem&, SDxItemResult&) override {
    Record("ended " + std::to_string(index));
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_events;
};

// pspexport.ax and mediaexport.ax side by side, a filter of each converting at the same time:
// the PSP filter through the bridge, the QuickTime encoder through the QuickTime layer.
TEST_F(TwoCopies, AFilterOfEachModuleConvertsAtOnce) {
  const std::string input = m_folder + "/input.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                         "sine=sample_rate=44100 -t 2 -c:v mpeg4 -c:a aac -ac 2 '" +
                         input + "'")
                            .c_str()),
            0);
  HMODULE psp = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/pspexport.ax").c_str());
  HMODULE media = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/mediaexport.ax").c_str());
  ASSERT_NE(psp, nullptr);
  ASSERT_NE(media, nullptr);

  CDirectShowSystem2::sLoadff = true;
  const std::vector<SDxTaskItem> items = {
      DeviceTaskItem(input, m_folder + "/psp.mp4", *FindDeviceProfile("PSP"), EQuality::Normal,
                     false, {{"TT2", "PSP side"}}),
      DeviceTaskItem(input, m_folder + "/encoder.mov", *FindDeviceProfile("QuickTime"),
                     EQuality::Normal, false, {{"TT2", "Encoder side"}}),
  };
  CRecordingTask task;
  task.SetJobs(2);
  task.SetFilterFactory([&](REFCLSID clsid, IBaseFilter** filter) -> HRESULT {
    const bool pspFilter = clsid == CLSID_ffPspExportFilter;
    EXPECT_TRUE(pspFilter || clsid == CLSID_QuickTimeEncoderFilter);
    *filter = NewFilter(pspFilter ? psp : media, clsid);
    task.Record(pspFilter ? "made 0" : "made 1");
    return *filter ? S_OK : E_FAIL;
  });
  task.SetData(items);
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(60000));
  ASSERT_EQ(task.Results().size(), 2u);
  for (const SDxItemResult& result : task.Results()) EXPECT_TRUE(result.succeeded) << result.error;
  // Both filters were made before either conversion ended.
  const std::vector<std::string> events = task.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].substr(0, 4), "made");
  EXPECT_EQ(events[1].substr(0, 4), "made");

  // Each file has both streams whole: two seconds of pictures and of sound.
  for (const char* name : {"/psp.mp4", "/encoder.mov"}) {
    const std::string streams =
        RunCommand("ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 '" +
                   m_folder + name + "'");
    const std::string video = name[1] == 'p' ? "mpeg4" : "h264";
    float videoSeconds = 0, audioSeconds = 0;
    char videoCodec[16] = {}, audioCodec[16] = {};
    ASSERT_EQ(std::sscanf(streams.c_str(), "%15[^,],%f %15[^,],%f", videoCodec, &videoSeconds,
                          audioCodec, &audioSeconds),
              4)
        << name << ": " << streams;
    EXPECT_EQ(videoCodec, video) << name;
    EXPECT_STREQ(audioCodec, "aac") << name;
    EXPECT_NEAR(videoSeconds, 2.0, 0.05) << name;
    EXPECT_NEAR(audioSeconds, 2.0, 0.05) << name;
  }
  EXPECT_EQ(RunCommand("exiftool -s -s -s -ItemList:Title '" + m_folder + "/psp.mp4'"),
            "PSP side\n");
  EXPECT_EQ(RunCommand("exiftool -s -s -s -UserData:Title '" + m_folder + "/encoder.mov'"),
            "Encoder side\n");

  FreeLibrary(media);
  FreeLibrary(psp);
}

}  // namespace
