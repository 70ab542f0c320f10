#include <memory>
#include <string>
#include <thread>

#include "BridgeFixture.h"
#include "ExportClip.h"
#include "ffmpeg/ffMpeg4Exporter.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffPspExporter.h"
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
    EXPECT_EQ(Probe(path, "-select_streams v:0 -show_entries stream=nb_frames"), "20\n") << path;
    EXPECT_EQ(Probe(path, "-select_streams a:0 -show_entries stream=codec_name"), "aac\n") << path;
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "") << path;
  }
}

}  // namespace
