/*
 * Checks how an exporter starts, stops and undoes a failed start, how samples and settings reach
 * its streams, and the arithmetic of frame rates, rows and frame sizes. The lifecycle tests
 * compare a whole call log, so an extra, missing or reordered call fails them; Take returns the
 * log and empties it. The double's results fields choose which step fails. Streams exist only from
 * a start until the next stop, so a stream pointer must not be kept beyond that.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingExporter.h"
#include "exportfilter/FrameRate.h"
#include "exportfilter/MediaFormat.h"
#include "exportfilter/PixelFormat.h"

using Log = std::vector<std::string>;

namespace {

class MediaExporterTest : public testing::Test {
 protected:
  // Leaves the log empty, so that a test sees just the calls made after the start.
  void StartBoth() {
    exporter.SetFileName("/tmp/out.mp4");
    ASSERT_TRUE(exporter.Start());
    log.Take();
  }

  // Declared before the exporter, which is given it on construction: members are built in this
  // order and destroyed in reverse, so the log outlives its user.
  CallLog log;
  CRecordingExporter exporter{log};
};

// The order of a full stop: flushing comes while both streams are still open, the streams close
// before the output does, and the stream objects are destroyed last.
const Log kStopBoth = {"Stop",        "FlushStreams", "video.Close", "audio.Close",
                       "CloseOutput", "video.~",      "audio.~"};

TEST_F(MediaExporterTest, StartCreatesOutputThenStreamsThenOpens) {
  exporter.SetFileName("/tmp/out.mp4");
  log.Take();
  EXPECT_TRUE(exporter.Start());
  EXPECT_EQ(log.Take(),
            (Log{"Start", "CreateOutput /tmp/out.mp4", "CreateVideoStream", "video.Create",
                 "CreateAudioStream", "audio.Create", "OpenOutput", "Start -> true"}));

  // A running export is left alone by a second Start.
  EXPECT_TRUE(exporter.Start());
  EXPECT_EQ(log.Take(), (Log{"Start", "Start -> true"}));

  exporter.Stop();
  EXPECT_EQ(log.Take(), kStopBoth);
  EXPECT_EQ(exporter.GetVideoStream(), nullptr);
  EXPECT_EQ(exporter.GetAudioStream(), nullptr);

  // The first stop left nothing to undo, so a repeated one logs its own call and no more.
  exporter.Stop();
  EXPECT_EQ(log.Take(), (Log{"Stop"}));

  // Started again after a stop: a new output and new streams.
  EXPECT_TRUE(exporter.Start());
  EXPECT_NE(exporter.GetVideoStream(), nullptr);
  EXPECT_NE(exporter.GetAudioStream(), nullptr);
}

TEST_F(MediaExporterTest, StopWithoutStartDoesNothing) {
  exporter.Stop();
  exporter.Stop();
  EXPECT_EQ(log.Take(), (Log{"Stop", "Stop"}));
}

// One way for Start to fail: set spoils a step in the double, and log is the complete sequence
// expected. set is a plain function pointer, so the lambdas given for it cannot capture.
struct FailureCase {
  const char* name;
  void (*set)(CRecordingExporter&);
  Log log;
};

class StartFailureTest : public testing::TestWithParam<FailureCase> {};

// No file name is set here, which is why the expected logs have nothing after "CreateOutput ".
// Whichever step fails, Start must leave neither an output nor a stream behind.
TEST_P(StartFailureTest, UndoesThroughStop) {
  CallLog log;
  CRecordingExporter exporter(log);
  GetParam().set(exporter);
  EXPECT_FALSE(exporter.Start());
  EXPECT_EQ(log.Take(), GetParam().log);
  EXPECT_FALSE(exporter.outputCreated());
  EXPECT_EQ(exporter.GetVideoStream(), nullptr);
  EXPECT_EQ(exporter.GetAudioStream(), nullptr);
}

// How far Start got decides how much Stop undoes. Without an output it does nothing further; with
// one it flushes and closes. A stream whose Create failed is still closed and destroyed, while one
// that was never made, such as the audio stream in VideoCreate, leaves no entry.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailureTest,
    testing::Values(
        FailureCase{"CreateOutput",
                    [](CRecordingExporter& e) { e.results.createOutput = false; },
                    {"Start", "CreateOutput ", "Stop", "Start -> false"}},
        FailureCase{"VideoCreate",
                    [](CRecordingExporter& e) { e.results.video.create = false; },
                    {"Start", "CreateOutput ", "CreateVideoStream", "video.Create", "Stop",
                     "FlushStreams", "video.Close", "CloseOutput", "video.~", "Start -> false"}},
        FailureCase{"AudioCreate",
                    [](CRecordingExporter& e) { e.results.audio.create = false; },
                    {"Start", "CreateOutput ", "CreateVideoStream", "video.Create",
                     "CreateAudioStream", "audio.Create", "Stop", "FlushStreams", "video.Close",
                     "audio.Close", "CloseOutput", "video.~", "audio.~", "Start -> false"}},
        FailureCase{
            "OpenOutput",
            [](CRecordingExporter& e) { e.results.openOutput = false; },
            {"Start", "CreateOutput ", "CreateVideoStream", "video.Create", "CreateAudioStream",
             "audio.Create", "OpenOutput", "Stop", "FlushStreams", "video.Close", "audio.Close",
             "CloseOutput", "video.~", "audio.~", "Start -> false"}},
        FailureCase{
            "NoInputs",
            [](CRecordingExporter& e) {
              // The qualified call runs the base's own setter, past any override in the double.
              // With neither input, Start creates the output but no stream, and fails before
              // OpenOutput.
              e.CMediaExporter::SetHasVideo(false);
              e.CMediaExporter::SetHasAudio(false);
            },
            {"Start", "CreateOutput ", "Stop", "FlushStreams", "CloseOutput", "Start -> false"}},
        FailureCase{"NoStreamFromEngine",
                    [](CRecordingExporter& e) {
                      // Start fails here because both streams are missing; a single missing one is
                      // tolerated, as the next test shows.
                      e.results.makeVideoStream = false;
                      e.results.makeAudioStream = false;
                    },
                    {"Start", "CreateOutput ", "CreateVideoStream", "CreateAudioStream", "Stop",
                     "FlushStreams", "CloseOutput", "Start -> false"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// One stream is enough to start. Samples for the missing one are refused before any stream sees
// them, so the log has no video.Write, while audio carries on.
TEST_F(MediaExporterTest, AMissingStreamIsAbsentAndRefusesItsSamples) {
  exporter.results.makeVideoStream = false;
  StartBoth();
  EXPECT_EQ(exporter.GetVideoStream(), nullptr);
  const BYTE data[4] = {};
  EXPECT_FALSE(exporter.DeliverVideo(data, 4, 0.0, 0.04));
  EXPECT_TRUE(exporter.DeliverAudio(data, 4, 0.0, 0.5));
  EXPECT_EQ(log.Take(),
            (Log{"DeliverVideo 4 bytes 0.000-0.040 refused", "audio.Write 4 bytes 0.000-0.500",
                 "DeliverAudio 4 bytes 0.000-0.500"}));
}

TEST_F(MediaExporterTest, WithoutVideoInputOnlyAudioIsWritten) {
  exporter.CMediaExporter::SetHasVideo(false);
  StartBoth();
  const BYTE data[8] = {};
  EXPECT_FALSE(exporter.DeliverVideo(data, 8, 0.0, 0.04));
  EXPECT_TRUE(exporter.DeliverAudio(data, 8, 0.0, 0.5));
  EXPECT_EQ(exporter.videoWrites, 0);
  EXPECT_EQ(exporter.audioWrites, 1);
}

TEST_F(MediaExporterTest, DeliveryAfterStopIsRefused) {
  StartBoth();
  exporter.Stop();
  const BYTE data[8] = {};
  EXPECT_FALSE(exporter.DeliverVideo(data, 8, 0.0, 0.04));
  EXPECT_FALSE(exporter.DeliverAudio(data, 8, 0.0, 0.04));
}

// The refused sample would end at 2.0, but the last stop time stays at 1.5, the end of the last
// sample accepted.
TEST_F(MediaExporterTest, DeliverKeepsStopTimeOfAcceptedSamplesOnly) {
  StartBoth();
  const BYTE data[8] = {};
  ASSERT_TRUE(exporter.DeliverVideo(data, 8, 1.0, 1.5));
  exporter.results.video.write = false;
  EXPECT_FALSE(exporter.DeliverVideo(data, 8, 1.5, 2.0));
  EXPECT_DOUBLE_EQ(exporter.GetVideoStream()->GetLastStopTime(), 1.5);
}

// Values set before Start are kept by the exporter and given to the streams it makes; values set
// later reach the live streams at once. The row size follows the width: 320 x 3 = 960 bytes, then
// 352 x 3 = 1056.
TEST_F(MediaExporterTest, FormatsAndBitRatesReachTheStreamsAtCreationAndWhileRunning) {
  exporter.SetVideoBitRate(800000);
  exporter.SetAudioBitRate(128000);
  exporter.SetVideoFormat(320, 240, false, 29.97, kPixelFormatRGB24, 4.0 / 3.0);
  exporter.SetAudioFormat(44100, 2, 16);
  StartBoth();
  CVideoExportStream* video = exporter.GetVideoStream();
  CAudioExportStream* audio = exporter.GetAudioStream();
  EXPECT_EQ(video->GetWidth(), 320);
  EXPECT_EQ(video->GetHeight(), 240);
  EXPECT_FALSE(video->IsTopDown());
  EXPECT_DOUBLE_EQ(video->GetFrameRate(), 29.97);
  EXPECT_DOUBLE_EQ(video->GetAspectRatio(), 4.0 / 3.0);
  EXPECT_EQ(video->GetPixelFormat(), kPixelFormatRGB24);
  EXPECT_EQ(video->GetBitRate(), 800000);
  EXPECT_EQ(video->GetRowSize(), 960);
  EXPECT_EQ(audio->GetSampleRate(), 44100);
  EXPECT_EQ(audio->GetChannels(), 2);
  EXPECT_EQ(audio->GetBitsPerSample(), 16);
  EXPECT_EQ(audio->GetBitRate(), 128000);

  exporter.SetVideoFormat(352, 288, true, 25.0, kPixelFormatRGB24, 352.0 / 288.0);
  exporter.SetAudioFormat(48000, 1, 8);
  EXPECT_EQ(video->GetWidth(), 352);
  EXPECT_TRUE(video->IsTopDown());
  EXPECT_EQ(video->GetRowSize(), 1056);
  EXPECT_EQ(audio->GetSampleRate(), 48000);
  EXPECT_EQ(audio->GetChannels(), 1);
}

// The fraction a frame time stands for, beside the rate rounded to hundredths.
TEST(FrameRate, AFrameTimeStandsForAnExactFraction) {
  // Frame times are in units of 100 ns, too coarse for the film and NTSC rates. At 24000/1001 a
  // frame lasts 417083.33 units, so both 417083 and 417084 lie within one unit and stand for it,
  // while 417082 is 1.33 units away and does not.
  const struct {
    REFERENCE_TIME t;
    ExactFrameRate exact;
    double rounded;
  } cases[] = {
      {417083, {24000, 1001}, 23.98},
      {417084, {24000, 1001}, 23.98},
      {333667, {30000, 1001}, 29.97},
      {333666, {30000, 1001}, 29.97},
      {166833, {60000, 1001}, 59.94},
      {400000, {25, 1}, 25.00},
      {333333, {30, 1}, 30.00},
      {416667, {24, 1}, 24.00},
      {666667, {15, 1}, 15.00},
      {200000, {50, 1}, 50.00},
      {10000000, {1, 1}, 1.00},
      {20000000, {1, 2}, 0.50},
      {370000, {1000, 37}, 27.03},
      // More than 100 ns from 1001/24000 s: the nearest fraction whose terms fit 16 bits.
      {417082, {19061, 795}, 23.98},
      {417081, {35197, 1468}, 23.98},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const ExactFrameRate exact = ExactFrameRateFromAvgTimePerFrame(c.t);
    EXPECT_EQ(exact.num, c.exact.num);
    EXPECT_EQ(exact.den, c.exact.den);
    EXPECT_LE(exact.num, 65535);
    EXPECT_LE(exact.den, 65535);
    EXPECT_DOUBLE_EQ(FrameRateFromAvgTimePerFrame(c.t), c.rounded);
    EXPECT_TRUE(IsRoundedAs(exact, c.rounded));
  }
  // A zero or negative frame time gives an unknown rate, and an unknown rate is the rounding
  // partner of nothing, not even 0.0.
  EXPECT_FALSE(ExactFrameRateFromAvgTimePerFrame(0).IsKnown());
  EXPECT_FALSE(ExactFrameRateFromAvgTimePerFrame(-400000).IsKnown());
  EXPECT_FALSE(IsRoundedAs({24000, 1001}, 24.00));
  EXPECT_FALSE(IsRoundedAs({}, 0.0));
}

// The exact rate reaches the stream only while the rounded rate set with it is its rounding:
// a caller that sets a rate alone never has it stamped with another's fraction.
TEST_F(MediaExporterTest, TheExactRateTravelsWithItsRoundedRateOnly) {
  exporter.SetExactFrameRate({24000, 1001});
  exporter.SetVideoFormat(320, 240, true, 23.98, kPixelFormatIYUV, 4.0 / 3.0);
  StartBoth();
  CVideoExportStream* video = exporter.GetVideoStream();
  EXPECT_EQ(video->GetExactFrameRate(), (ExactFrameRate{24000, 1001}));
  EXPECT_DOUBLE_EQ(video->GetFrameRate(), 23.98);
  // 24000/1001 is 23.976, which rounds to 23.98 and not to 25.00, so the fraction set earlier is
  // withheld from the stream.
  exporter.SetVideoFormat(320, 240, true, 25.0, kPixelFormatIYUV, 4.0 / 3.0);
  EXPECT_FALSE(video->GetExactFrameRate().IsKnown());
  EXPECT_DOUBLE_EQ(video->GetFrameRate(), 25.0);
}

// A new exporter counts both inputs as present, which is why the tests above get two streams
// without announcing any input.
TEST(ExporterDefaults, AsConstructed) {
  CallLog log;
  CRecordingExporter exporter(log);
  EXPECT_TRUE(exporter.IsVideoEnabled());
  EXPECT_TRUE(exporter.IsAudioEnabled());
  EXPECT_TRUE(exporter.HasVideo());
  EXPECT_TRUE(exporter.HasAudio());
  EXPECT_TRUE(exporter.IsTopDown());
  EXPECT_EQ(exporter.GetQuality(), 100);
  EXPECT_EQ(exporter.GetVideoBitRate(), 0);
  EXPECT_EQ(exporter.GetAudioBitRate(), 0);
  EXPECT_EQ(exporter.GetPixelFormat(), kPixelFormatNone);
  EXPECT_STREQ(exporter.GetFileName(), "");
}

TEST(ExporterFileName, APathThatDoesNotFitIsRefusedNotCut) {
  CallLog log;
  CRecordingExporter exporter(log);
  // MAX_PATH includes the closing null, so one character less is the longest name that fits.
  const std::string fits(MAX_PATH - 1, 'a');
  EXPECT_TRUE(exporter.SetFileName(fits.c_str()));
  EXPECT_EQ(exporter.GetFileName(), fits);
  const std::string tooLong(MAX_PATH, 'b');
  // A refusal also clears the name accepted before, so the earlier path does not stay in force.
  EXPECT_FALSE(exporter.SetFileName(tooLong.c_str()));
  EXPECT_STREQ(exporter.GetFileName(), "");
}

TEST(VideoExportStream, RowSizeFollowsWidthAndPixelFormat) {
  CallLog log;
  CRecordingExporter exporter(log);
  StreamResults results;
  bool quiet = true;
  // A stream made on its own starts as bottom-up YV12, whereas a new exporter is top-down with no
  // pixel format. A change of either width or format brings the row size up to date.
  CRecordingStream<CVideoExportStream> stream(&exporter, "video", log, results, quiet,
                                              exporter.videoWrites, exporter.lateWrites);
  EXPECT_EQ(stream.GetPixelFormat(), kPixelFormatYV12);
  EXPECT_FALSE(stream.IsTopDown());
  stream.SetPixelFormat(kPixelFormatRGB24);
  stream.SetWidth(320);
  EXPECT_EQ(stream.GetRowSize(), 960);
  stream.SetWidth(352);
  EXPECT_EQ(stream.GetRowSize(), 1056);
  stream.SetPixelFormat(kPixelFormatRGB32);
  EXPECT_EQ(stream.GetRowSize(), 1408);
  // Rows of wide frames do not fit 16 bits.
  stream.SetWidth(16000);
  EXPECT_EQ(stream.GetRowSize(), 64000);
}

// Planar 4:2:0 (IYUV, I420, YV12) is a luma plane of rows of w bytes and two chroma planes of
// half its sides, rounded up: 101 x 51 is 5151 + 2 x 51 x 26 bytes, 12 bits a pixel.
TEST(PixelFormat, RowSizeFrameSizeAndDepth) {
  // The odd width brings out the padding. Of these formats only RGB24 needs it here: 101 x 3 = 303
  // grows to 304, the next multiple of 4, and a frame takes 304 x 51 = 15504 bytes. Depth is no
  // guide to the row size: UYVY, YUY2 and YVYU use 2 bytes a pixel but report 32.
  struct Case {
    INT code;
    std::int32_t rowOf101;
    std::int64_t frameOf101x51;
    INT depth;
  };
  const Case cases[] = {
      {kPixelFormatRGB8, 101, 5151, 8},     {kPixelFormatRGB555, 202, 10302, 16},
      {kPixelFormatRGB565, 202, 10302, 16}, {kPixelFormatRGB24, 304, 15504, 24},
      {kPixelFormatARGB32, 404, 20604, 32}, {kPixelFormatRGB32, 404, 20604, 32},
      {kPixelFormatAYUV, 404, 20604, 32},   {kPixelFormatUYVY, 202, 10302, 32},
      {kPixelFormatY411, 404, 20604, 32},   {kPixelFormatYUY2, 202, 10302, 32},
      {kPixelFormatYVYU, 202, 10302, 32},   {kPixelFormatYV12, 101, 7803, 12},
      {kPixelFormatIYUV, 101, 7803, 12},    {kPixelFormatIYUVNoSubtype, 101, 7803, 12},
      {kPixelFormatNone, 404, 20604, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowSizeFor(c.code, 101), c.rowOf101) << "code " << c.code;
    EXPECT_EQ(FrameSizeFor(c.code, 101, 51), c.frameOf101x51) << "code " << c.code;
    EXPECT_EQ(ImageDepth(c.code), c.depth) << "code " << c.code;
  }
  EXPECT_EQ(RowSizeFor(kPixelFormatRGB24, 320), 960);
}

}  // namespace
