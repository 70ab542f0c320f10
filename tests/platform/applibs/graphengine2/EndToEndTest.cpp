// Whole conversions: the task makes the MPEG-4 export filter through COM (registered from the
// built module), and the written file is read back with ffprobe. Video and audio must stay in
// step for an exporter that numbers frames from 0.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GraphTestSupport.h"
#include "TestMedia.h"
#include "com/Com.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "support/Probe.h"
#include "win32/Library.h"

namespace fs = std::filesystem;
using testmedia::Make;

namespace {

// Keeps the progress of the task's first item, as the real filter reports it.
class CProgressLog : public CListener {
 public:
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code != kDxTaskProgress) return CListener::ListenToMessage(code, p, q);
    const auto* r = static_cast<const SDxProgress*>(p);
    if (r->item == 0) {
      durations.push_back(r->duration);
      percents.push_back(r->percent);
    }
    return true;
  }
  std::vector<double> durations;
  std::vector<LONG> percents;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testmedia::Folder() + "/e2e";
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(RegisterBuiltModules(folder));
    CDirectShowSystem2::sLoadff = true;
  }
  void TearDown() override { CoUninitialize(); }

  static double Probe(const std::string& file, const char* stream, const char* entry) {
    const std::string out = ProbeText(file, "-count_frames -select_streams " + std::string(stream) +
                                                " -show_entries stream=" + entry);
    return out.empty() ? -1 : std::atof(out.c_str());
  }

  std::string folder;
};

}  // namespace

TEST_F(EndToEnd, MpegFourFilesKeepPictureAndSoundInStep) {
  // Sound from 0, pictures from 0.5 s: the exporter numbers frames from 0, so the source must
  // start its pictures at 0 as well.
  std::string late = Make(
      "late_video.mkv",
      "-f lavfi -i sine=f=440:r=48000:d=2 -itsoffset 0.5 -f lavfi "
      "-i testsrc2=size=160x120:rate=25:duration=1.5 -map 0:a -map 1:v -c:v ffv1 -c:a pcm_s16le");
  std::string wide = Make(
      "wide.mkv",
      "-f lavfi -i testsrc2=size=320x180:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
      "-ac 2 -c:v ffv1 -c:a pcm_s16le");
  CDxTask task;
  CProgressLog progress;
  task.AddListener(&progress);
  std::vector<SDxTaskItem> items(2);
  items[0].source = late;
  items[0].output = folder + "/late.mp4";
  items[1].source = wide;
  items[1].output = folder + "/wide.mp4";
  items[1].width = 320;  // into 4:3
  items[1].height = 240;
  for (auto& item : items) {
    item.exportFilter = CLSID_ffMpeg4ExportFilter;
    item.tags = {{"title", "Step"}};
  }
  task.SetData(items);
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(120000));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].output);
    ASSERT_TRUE(task.Results()[i].succeeded) << task.Results()[i].error;
    const std::string& out = items[i].output;
    double frames = Probe(out, "v:0", "nb_read_frames");
    double rate = i == 0 ? 25 : 30;
    double videoSeconds = frames / rate;
    double audioSeconds = Probe(out, "a:0", "duration");
    EXPECT_NEAR(videoSeconds, 2.0, 2.0 / rate + 1e-6);
    EXPECT_NEAR(audioSeconds, videoSeconds, 1.0 / rate + 0.03)
        << "encoder priming aside, within a frame";
  }
  EXPECT_EQ(Probe(items[1].output, "v:0", "width"), 320);
  EXPECT_EQ(Probe(items[1].output, "v:0", "height"), 240);
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file stays: " << e.path();
  // The length comes through the export filter's seeking pass-through from the source's pin.
  ASSERT_FALSE(progress.durations.empty());
  for (double d : progress.durations) EXPECT_NEAR(d, 2.0, 0.06);
  EXPECT_EQ(progress.percents.back(), 100);
}
