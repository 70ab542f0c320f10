#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BridgeFixture.h"
#include "ExportClip.h"
#include "MediaTypes.h"
#include "TestSource.h"
#include "com/ComRef.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpeg4Exporter.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffPspExportFilter.h"
#include "ffmpeg/ffPspExporter.h"
#include "graph/FilterGraph.h"
#include "tags/TagMaps.h"

namespace {

using ConcurrentExport = BridgeFixture;

// Two filters' exports at once through one process-wide bridge, each on its own thread, the
// way two graphs run side by side.
TEST_F(ConcurrentExport, TwoExportsAtOnceBothComplete) {
  CTagMaps maps;
  CffMpegBridge first, second;
  ASSERT_TRUE(first.Bind());
  std::string a = (m_root / "a.mp4").string(), b = (m_root / "b.mp4").string();
  std::thread one([&] {
    CffMpeg4Exporter e;
    ExportClip(e, a, 20, 0.7);
  });
  std::thread two([&] {
    CffPspExporter e;
    ExportClip(e, b, 20, 0.7);
  });
  one.join();
  two.join();
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=nb_frames"), "20\n")
        << path;
    EXPECT_EQ(ProbeText(path, "-select_streams a:0 -show_entries stream=codec_name"), "aac\n")
        << path;
    EXPECT_EQ(DecodeErrors(path), "") << path;
  }
}

// The two encoders of one export at once, each on its own thread, while the stop comes at
// a random moment: deliveries before the start and after the stop are refused, the stop
// waits for those in flight, and every file decodes to its end (no packet after the trailer);
// a stop before the first delivery leaves a well-formed file with no tracks.
TEST_F(ConcurrentExport, BothEncodersAtOnceWhileTheStopComes) {
  CTagMaps maps;
  CffMpegBridge bridge;
  ASSERT_TRUE(bridge.Bind());
  std::mt19937 random(20261221);
  std::vector<BYTE> picture(64 * 48 * 3 / 2, 80);
  std::vector<BYTE> pcm(4800 * 4, 3);  // 0.1 s at 48 kHz stereo
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const std::string path = (m_root / ("run" + std::to_string(run) + ".mp4")).string();
    CffPspExporter e;
    e.SetFileName(path.c_str());
    e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
    e.SetAudioFormat(48000, 2, 16);
    EXPECT_FALSE(e.DeliverVideo(picture.data(), DWORD(picture.size()), 0, 0.04));
    ASSERT_TRUE(e.Start());
    std::atomic<bool> stopped{false};
    std::atomic<int> lateAccepted{0}, video{0}, audio{0};
    // Delivers until refused; counts what was taken after the stop had returned.
    auto deliver = [&](auto&& one, std::atomic<int>& taken) {
      for (int i = 0;; ++i) {
        const bool after = stopped.load();
        if (!one(i)) return;
        ++taken;
        if (after) ++lateAccepted;
      }
    };
    std::thread videoThread(
        deliver,
        [&](int i) {
          return e.DeliverVideo(picture.data(), DWORD(picture.size()), i * 0.04, (i + 1) * 0.04);
        },
        std::ref(video));
    std::thread audioThread(
        deliver,
        [&](int i) {
          return e.DeliverAudio(pcm.data(), DWORD(pcm.size()), i * 0.1, (i + 1) * 0.1);
        },
        std::ref(audio));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    e.Stop();
    stopped = true;
    videoThread.join();
    audioThread.join();
    EXPECT_EQ(lateAccepted.load(), 0);
    EXPECT_EQ(e.GetFailure(), S_OK);
    EXPECT_FALSE(e.DeliverAudio(pcm.data(), DWORD(pcm.size()), 0, 0.1));
    if (video == 0 && audio == 0)  // nothing to decode; the muxer leaves out empty tracks
      EXPECT_EQ(ProbeText(path, "-show_entries format=nb_streams 2>&1"), "0\n");
    else
      EXPECT_EQ(DecodeErrors(path), "");
  }
}

// Pictures encode far faster than sound here; the file still interleaves them, the stream
// ahead having waited for the other.
TEST_F(ConcurrentExport, TheFasterStreamWaitsSoThatTheFileInterleaves) {
  CTagMaps maps;
  CffMpegBridge bridge;
  ASSERT_TRUE(bridge.Bind());
  const std::string path = (m_root / "paced.mp4").string();
  CffPspExporter e;
  e.SetFileName(path.c_str());
  e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(48000, 2, 16);
  ASSERT_TRUE(e.Start());
  std::vector<BYTE> picture(64 * 48 * 3 / 2, 80);
  std::vector<BYTE> pcm(4800 * 4);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = BYTE(i * 37);
  std::thread video([&] {
    for (int i = 0; i < 250; ++i)
      ASSERT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), i * 0.04, (i + 1) * 0.04));
    e.EndVideo();
  });
  std::thread audio([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(e.DeliverAudio(pcm.data(), DWORD(pcm.size()), i * 0.1, (i + 1) * 0.1));
    e.EndAudio();
  });
  video.join();
  audio.join();
  e.Stop();
  EXPECT_EQ(DecodeErrors(path), "");
  // Read from the file: no stream more than a second and one packet ahead of the other.
  const SInterleave found = Interleave(path);
  EXPECT_GE(found.lead, 0.0);
  EXPECT_GT(found.longestPacket, 0.0);
  EXPECT_LE(found.lead, 1.0 + found.longestPacket);
}

// A stream that sends nothing and never ends (a source with one thread for both pins) holds
// the other back for a moment, then no more.
TEST_F(ConcurrentExport, AStreamThatSendsNothingHoldsTheOtherBackOnlyAMoment) {
  CTagMaps maps;
  CffMpegBridge bridge;
  ASSERT_TRUE(bridge.Bind());
  CffPspExporter e;
  e.SetFileName((m_root / "one-sided.mp4").string().c_str());
  e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(48000, 2, 16);
  ASSERT_TRUE(e.Start());
  std::vector<BYTE> picture(64 * 48 * 3 / 2, 80);
  const auto begun = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), i * 0.04, (i + 1) * 0.04));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  e.Stop();
}

// The PSP filter in a graph, its two pins fed on two streaming threads and the graph stopped
// at random moments, run after run of one filter.
TEST_F(ConcurrentExport, APspGraphStoppedUnderLoad) {
  CTagMaps maps;
  StreamScript video, audio;
  video.types.push_back(VideoInfoType(MEDIASUBTYPE_I420, 64, 48, 400000));
  video.samples = -1;
  video.sampleBytes = 64 * 48 * 3 / 2;
  audio.types.push_back(WaveType(WAVE_FORMAT_PCM, 48000, 2, 16));
  audio.samples = -1;
  audio.sampleBytes = 4800 * 4;
  audio.duration = 1000000;
  auto* source = new CTestSource(std::move(video), std::move(audio));
  StComRef<IBaseFilter> sourceRef = StComRef<IBaseFilter>::Share(source);
  HRESULT hr = S_OK;
  StComRef<IBaseFilter> filter;
  CUnknown* made = CffPspExportFilter::CreateInstance(nullptr, &hr);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->NonDelegatingQueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
  StComRef<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid()), S_OK);
  StComRef<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  ASSERT_EQ(graph->AddFilter(source, u"source"), S_OK);
  ASSERT_EQ(graph->AddFilter(filter.Get(), u"export"), S_OK);
  auto* psp = static_cast<CffPspExportFilter*>(filter.Get());
  ASSERT_EQ(graph->ConnectDirect(source->Video(), psp->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Audio(), psp->GetPin(1), nullptr), S_OK);
  StComRef<IFileSinkFilter> sink;
  ASSERT_EQ(filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
  const std::u16string path = (m_root / "graph.mp4").u16string();

  std::mt19937 random(20261222);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(sink->SetFileName(path.c_str(), nullptr), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(DecodeErrors((m_root / "graph.mp4").string()), "");
  }
  graph->RemoveFilter(filter.Get());
  graph->RemoveFilter(source);
}

}  // namespace
