#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BasicUtils/LookupList.h"
#include "BridgeFixture.h"
#include "ExportClip.h"
#include "exportfilter/FileFailure.h"
#include "exportfilter/FrameRate.h"
#include "exportfilter/MediaFormat.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpeg4Exporter.h"
#include "ffmpeg/ffMpegAudioStream.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegCodecSettings.h"
#include "ffmpeg/ffMpegVideoStream.h"
#include "ffmpeg/ffPspExporter.h"
#include "support/FileSizeLimit.h"
#include "support/TopAtoms.h"
#include "tags/TagMaps.h"

namespace {

// GetFailure returns the result code and writes the text through its pointer; this keeps only the
// text.
std::string Reason(const CMediaExporter& e) {
  std::string reason;
  e.GetFailure(&reason);
  return reason;
}

// The real bridge, found beside the executable (no "etc.ini").
class Exporter : public BridgeFixture {
 protected:
  // The base fixture goes first and the bridge is bound after it; TearDown undoes the two in the
  // opposite order. Exporters are locals of the test bodies, so they are gone before the bridge
  // is.
  void SetUp() override {
    BridgeFixture::SetUp();
    m_bridge = std::make_unique<CffMpegBridge>();
    ASSERT_TRUE(m_bridge->Bind());
  }
  void TearDown() override {
    m_bridge.reset();
    BridgeFixture::TearDown();
  }
  std::string File(const char* name) const { return (m_root / name).string(); }

  std::unique_ptr<CffMpegBridge> m_bridge;
  CTagMaps m_maps;
};

TEST(ExporterFormats, VideoAndAudioAcceptance) {
  // No bridge is bound here: whether a format is supported is answered without an encoder. Each
  // refused row below differs in a single value from a format that is accepted, so a failure
  // points at the check concerned. YV12 is refused although its pictures are as large as IYUV's,
  // because its two chroma planes come in the other order.
  CffMpeg4Exporter e;
  struct V {
    WORD w, h;
    bool topDown;
    double fps;
    INT code;
    double aspect;
    bool ok;
  } video[] = {
      {320, 240, true, 29.97, kPixelFormatIYUV, 4.0 / 3, true},
      {320, 240, true, 25, kPixelFormatIYUVNoSubtype, 4.0 / 3, true},
      {320, 240, false, 25, kPixelFormatIYUV, 4.0 / 3, false},
      {0, 240, true, 25, kPixelFormatIYUV, 4.0 / 3, false},
      {320, 0, true, 25, kPixelFormatIYUV, 4.0 / 3, false},
      {320, 240, true, 0, kPixelFormatIYUV, 4.0 / 3, false},
      {320, 240, true, 25, kPixelFormatIYUV, 0, false},
      {320, 240, true, 25, kPixelFormatYUY2, 4.0 / 3, false},
      {320, 240, true, 25, kPixelFormatRGB32, 4.0 / 3, false},
      {320, 240, true, 25, kPixelFormatYV12, 4.0 / 3, false},
  };
  for (const V& v : video)
    EXPECT_EQ(e.IsVideoFormatSupported(v.w, v.h, v.topDown, v.fps, v.code, v.aspect), v.ok)
        << v.w << "x" << v.h << " code " << v.code << " fps " << v.fps;
  // The rates form a list and not a range: 64000 is refused though it lies between 44100 and
  // 96000. The other refused rows change only the channels or the bits of the accepted 44100/2/16.
  struct A {
    INT rate;
    WORD channels, bits;
    bool ok;
  } audio[] = {
      {12000, 1, 16, true},  {12000, 2, 16, true},  {44100, 2, 16, true},  {96000, 2, 16, true},
      {8000, 1, 16, true},   {44100, 2, 24, false}, {64000, 2, 16, false}, {44100, 3, 16, false},
      {44100, 0, 16, false}, {44100, 2, 8, false},
  };
  for (const A& a : audio)
    EXPECT_EQ(e.IsAudioFormatSupported(a.rate, a.channels, a.bits), a.ok)
        << a.rate << "/" << a.channels << "/" << a.bits;
}

TEST(ExporterFormats, DefaultsOfTheConcreteExporters) {
  CffMpeg4Exporter mp4;
  CffPspExporter psp;
  // The casts give both list elements one type, which the loop's initializer list needs; the
  // checks then run through the common base class.
  for (CffMpegExporter* e :
       {static_cast<CffMpegExporter*>(&mp4), static_cast<CffMpegExporter*>(&psp)}) {
    EXPECT_EQ(e->GetVideoCodec(), 12);
    EXPECT_EQ(e->GetAudioCodec(), 0x15002);
    EXPECT_EQ(e->GetVideoBitRate(), 1000000);
    EXPECT_EQ(e->GetAudioBitRate(), 96000);
  }
  EXPECT_STREQ(mp4.GetFormatName(), "mpeg4");
  EXPECT_STREQ(psp.GetFormatName(), "psp");
}

// The mapping is not one to one. Both IYUV codes become 0, and 0 comes back as kPixelFormatIYUV,
// so the no-subtype form is lost on the way. Of the RGB32 codes only the no-subtype one has a
// number; -1 means that the bridge has none, and the way back is then not tried.
TEST(ExporterFormats, PixelFormatCodesAndTheBridgesNumbers) {
  struct P {
    INT code, ff, back;
  } cases[] = {
      {kPixelFormatIYUV, 0, kPixelFormatIYUV},
      {kPixelFormatIYUVNoSubtype, 0, kPixelFormatIYUV},
      {kPixelFormatYUY2, 1, kPixelFormatYUY2},
      {kPixelFormatUYVY, 20, kPixelFormatUYVY},
      {kPixelFormatRGB24, 3, kPixelFormatRGB24},
      {kPixelFormatRGB32NoSubtype, 6, kPixelFormatRGB32NoSubtype},
      {kPixelFormatRGB565, 9, kPixelFormatRGB565},
      {kPixelFormatRGB555, 10, kPixelFormatRGB555},
      {kPixelFormatYV12, -1, kPixelFormatNone},
      {kPixelFormatRGB32, -1, kPixelFormatNone},
  };
  for (const P& p : cases) {
    EXPECT_EQ(CffMpegVideoStream::ffPixelFormatFromCode(p.code), p.ff) << p.code;
    if (p.ff >= 0) {
      EXPECT_EQ(CffMpegVideoStream::CodeFromffPixelFormat(p.ff), p.back) << p.ff;
    }
  }
  // A number outside the table gives kPixelFormatNone and not some neighbouring format.
  EXPECT_EQ(CffMpegVideoStream::CodeFromffPixelFormat(2), kPixelFormatNone);
}

// What each stream gives the bridge just before its codec opens.
struct Captured {
  EBCodecContext video{};
  EBCodecContext audio{};
};
// Global so that the copies outlive the streams, which belong to the exporter. Each test clears it
// before Start, so that values left by an earlier export cannot pass for new ones.
Captured gCaptured;

template <typename Stream>
class CCapturingStream : public Stream {
 public:
  // Takes the stream's own constructor arguments plus the place for the copy. Only a reference to
  // that place is kept, so it must outlive the stream.
  CCapturingStream(CMediaExporter* exporter, EBFormatContext* context, INT codecId,
                   std::mutex& muxerLock, EBCodecContext& into)
      : Stream(exporter, context, codecId, muxerLock), m_into(into) {}
  // The base class fills in its settings first and the copy is taken after it; the other way round
  // the copy would miss whatever the base sets here.
  void BeforeOpen(EBCodec* codec) override {
    Stream::BeforeOpen(codec);
    m_into = *this->GetStream()->codec;
  }

 private:
  EBCodecContext& m_into;
};

// An exporter for any output format name whose streams report their codec settings. It needs the
// two Create overrides below, which put the capturing streams in place of the usual ones, and it
// sets the format name and codec numbers that a concrete exporter would set.
class CapturingExporter : public CffMpegExporter {
 public:
  explicit CapturingExporter(const char* format, bool withAudio = false) {
    std::snprintf(m_formatName, sizeof m_formatName, "%s", format);
    m_videoCodec = EB_CODEC_ID_MPEG4;
    m_audioCodec = EB_CODEC_ID_AAC;
    // Without sound unless asked, so that a test of the video settings need not give an audio
    // format.
    SetHasAudio(withAudio);
  }
  // Stops an export that a failed assertion left running. It is done in this destructor because by
  // the time a base destructor runs, virtual calls no longer reach the overrides of this class.
  ~CapturingExporter() override { Stop(); }

 protected:
  std::unique_ptr<CVideoExportStream> CreateVideoStream() override {
    return std::make_unique<CCapturingStream<CffMpegVideoStream>>(this, m_context, m_videoCodec,
                                                                  m_muxerLock, gCaptured.video);
  }
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override {
    return std::make_unique<CCapturingStream<CffMpegAudioStream>>(this, m_context, m_audioCodec,
                                                                  m_muxerLock, gCaptured.audio);
  }
};

// One field of a codec context as given and as expected, any number type.
struct Setting {
  // Turns both sides into double so that integers, floats and comparisons with null fit one table.
  // Integers of this size convert exactly, so the values can be compared with EXPECT_EQ. A float
  // keeps its own rounding when widened, which is why the expected i_quant_factor is written
  // double(-0.8f): plain -0.8 would not be equal.
  template <typename A, typename E>
  Setting(const char* name, A given, E wanted)
      : field(name), actual(static_cast<double>(given)), expected(static_cast<double>(wanted)) {}
  const char* field;
  double actual, expected;
};

// Every setting each encoder is given, one table a stream: a field changed on either side
// fails here. The PSP's own case: 320 x 240 at 30000/1001, 768 kbit/s; 48 kHz stereo AAC.
TEST_F(Exporter, TheCodecSettingsOfBothEncoders) {
  gCaptured = {};
  CapturingExporter e("psp", true);
  e.SetFileName(File("settings.mp4").c_str());
  e.SetVideoBitRate(768000);
  e.SetAudioBitRate(128000);
  e.SetExactFrameRate({30000, 1001});
  e.SetVideoFormat(320, 240, true, 29.97, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(48000, 2, 16);
  ASSERT_TRUE(e.Start());
  e.Stop();
  const EBCodecContext& v = gCaptured.video;
  const Setting video[] = {
      {"codec_type", v.codec_type, 0},
      {"codec_id", v.codec_id, 12},
      {"bit_rate", v.bit_rate, 768000},
      {"bit_rate_tolerance", v.bit_rate_tolerance, 1000},
      {"width", v.width, 320},
      {"height", v.height, 240},
      {"time_base.num", v.time_base.num, 1001},
      {"time_base.den", v.time_base.den, 30000},
      {"gop_size", v.gop_size, 12},
      {"sample_aspect_ratio.num", v.sample_aspect_ratio.num, 1},
      {"sample_aspect_ratio.den", v.sample_aspect_ratio.den, 1},
      {"me_method", v.me_method, 5},
      {"qmin", v.qmin, 2},
      {"qmax", v.qmax, 31},
      {"lmin", v.lmin, 236},
      {"lmax", v.lmax, 3658},
      {"mb_lmin", v.mb_lmin, 236},
      {"mb_lmax", v.mb_lmax, 3658},
      {"max_qdiff", v.max_qdiff, 3},
      {"qcompress", v.qcompress, 0.5},
      {"qblur", v.qblur, 0.5},
      {"rc_qsquish", v.rc_qsquish, 0.0},
      {"rc_max_rate", v.rc_max_rate, 1152000},
      {"rc_min_rate", v.rc_min_rate, 0},
      {"rc_buffer_size", v.rc_buffer_size, 384000},
      {"rc_initial_buffer_occupancy", v.rc_initial_buffer_occupancy, 192000},
      {"rc_buffer_aggressivity", v.rc_buffer_aggressivity, 1.0},
      {"rc_initial_cplx", v.rc_initial_cplx, 0.0},
      {"i_quant_factor", v.i_quant_factor, double(-0.8f)},
      {"i_quant_offset", v.i_quant_offset, 0.0},
      {"b_quant_factor", v.b_quant_factor, 1.25},
      {"b_quant_offset", v.b_quant_offset, 1.25},
      {"intra_quant_bias", v.intra_quant_bias, 999999},
      {"inter_quant_bias", v.inter_quant_bias, 999999},
      {"intra_matrix", v.intra_matrix != nullptr, 0},
      {"inter_matrix", v.inter_matrix != nullptr, 0},
      {"pre_me", v.pre_me, 0},
      {"me_range", v.me_range, 0},
      {"me_threshold", v.me_threshold, 0},
      {"mb_threshold", v.mb_threshold, 0},
      {"me_penalty_compensation", v.me_penalty_compensation, 256},
      {"intra_dc_precision", v.intra_dc_precision, 0},
      {"scenechange_threshold", v.scenechange_threshold, 0},
      {"frame_skip_threshold", v.frame_skip_threshold, 0},
      {"frame_skip_factor", v.frame_skip_factor, 0},
      {"frame_skip_exp", v.frame_skip_exp, 0},
      {"strict_std_compliance", v.strict_std_compliance, 0},
      {"error_rate", v.error_rate, 0},
      {"workaround_bugs", v.workaround_bugs, 1},
      {"thread_count", v.thread_count, 1},
      {"mb_decision", v.mb_decision, 0},
      {"max_b_frames", v.max_b_frames, 0},
      {"flags", v.flags, EB_CODEC_FLAG_GLOBAL_HEADER},
      {"pix_fmt", v.pix_fmt, EB_PIX_FMT_YUV420P},
      {"profile", v.profile, EB_PROFILE_MPEG4_SIMPLE},
      {"level", v.level, 4},
  };
  for (const auto& f : video) EXPECT_EQ(f.actual, f.expected) << "video " << f.field;
  EXPECT_STREQ(v.rc_eq, "tex^qComp");
  const EBCodecContext& a = gCaptured.audio;
  const Setting audio[] = {
      {"codec_type", a.codec_type, 1},
      {"codec_id", a.codec_id, 0x15002},
      {"bit_rate", a.bit_rate, 128000},
      {"sample_rate", a.sample_rate, 48000},
      {"channels", a.channels, 2},
      {"strict_std_compliance", a.strict_std_compliance, 0},
      {"thread_count", a.thread_count, 8},
      {"time_base.num", a.time_base.num, 1},
      {"time_base.den", a.time_base.den, 48000},
  };
  for (const auto& f : audio) EXPECT_EQ(f.actual, f.expected) << "audio " << f.field;
}

// An MPEG-4 stream declares the lowest Simple profile level that takes its picture, its rate
// and the bit rate aimed at, and its rate control is held within that level: a maximum rate of
// at most 1.5 x the bit rate and a buffer that keeps any second within twice it.
TEST(Mpeg4Settings, TheLevelTheStreamNeedsAndItsLimitsWithinIt) {
  struct Case {
    int width, height;
    double fps;
    int32_t bitRate;
    int32_t level, maxRate, buffer;
  } cases[] = {
      {176, 144, 15, 64000, 1, 64000, 64000},           // the level's own rate: no room above
      {320, 240, 29.97, 384000, 3, 384000, 384000},     // the PSP's low preset fits level 3
      {320, 240, 29.97, 640000, 4, 960000, 320000},     // more than level 3 carries: 4a
      {352, 288, 15, 128000, 2, 128000, 128000},        // CIF at 15
      {640, 480, 30, 2000000, 4, 3000000, 1000000},     // VGA at 30 is 4a's whole rate
      {720, 576, 25, 3000000, 5, 4500000, 1500000},     // PAL
      {1280, 720, 30, 11000000, 6, 12000000, 4063232},  // held within level 6
      {1920, 1080, 25, 5000000, 6, 7500000, 2500000},   // past every level: the largest
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
    EBCodecContext c{};
    VideoCodecParameters p;
    p.width = k.width;
    p.height = k.height;
    p.frameRate = k.fps;
    p.bitRate = k.bitRate;
    ffConfigureVideoCodec(&c, p);
    EXPECT_EQ(c.profile, EB_PROFILE_MPEG4_SIMPLE);
    EXPECT_EQ(c.level, k.level);
    EXPECT_EQ(c.rc_max_rate, k.maxRate);
    EXPECT_EQ(c.rc_buffer_size, k.buffer);
    EXPECT_LE(c.bit_rate, c.rc_max_rate);
  }
}

// The time base and the global header by the output format and the rate alone, as a caller
// gives it without an exact rate.
TEST_F(Exporter, VideoCodecSettingsBeforeTheBridgeSeesThem) {
  // Without an exact rate the time base counts in 90000ths of a second: 90000 / 29.97 = 3003.003,
  // kept as 3003, and 90000 / 25 = 3600. The global header goes with the format name, and of these
  // formats only "avi" does without it.
  struct Case {
    const char* format;
    const char* file;
    double fps;
    EBRational timeBase;
    bool globalHeader;
  } cases[] = {
      {"mp4", "a.mp4", 29.97, {3003, 90000}, true}, {"mov", "a.mov", 25, {3600, 90000}, true},
      {"3gp", "a.3gp", 25, {3600, 90000}, true},    {"psp", "a.mp4", 29.97, {3003, 90000}, true},
      {"avi", "a.avi", 25, {3600, 90000}, false},   {"mpeg4", "a.mp4", 25, {3600, 90000}, true},
  };
  for (const Case& k : cases) {
    gCaptured = {};
    CapturingExporter e(k.format);
    e.SetFileName(File(k.file).c_str());
    e.SetVideoFormat(64, 48, true, k.fps, kPixelFormatIYUV, 4.0 / 3);
    // The result is left unchecked because the settings are copied when the codec opens, before
    // the muxer has its say. The "psp" muxer refuses a file with video alone, yet its row is still
    // filled in.
    e.Start();
    EXPECT_EQ(gCaptured.video.time_base.num, k.timeBase.num) << k.format;
    EXPECT_EQ(gCaptured.video.time_base.den, k.timeBase.den) << k.format;
    EXPECT_EQ((gCaptured.video.flags & EB_CODEC_FLAG_GLOBAL_HEADER) != 0, k.globalHeader)
        << k.format;
    EXPECT_EQ(gCaptured.video.pix_fmt, EB_PIX_FMT_YUV420P) << k.format;
    e.Stop();
  }
}

// Audio-only exports, to watch the queue.
class AudioQueue : public Exporter {
 protected:
  // The stream returned belongs to the exporter and must not be used after it. Null means that
  // Start failed or that the stream is of another type.
  CffMpegAudioStream* StartAudio(CffMpeg4Exporter& e) {
    e.SetFileName(File("audio.mp4").c_str());
    e.SetHasVideo(false);
    e.SetAudioFormat(44100, 2, 16);
    if (!e.Start()) return nullptr;
    return dynamic_cast<CffMpegAudioStream*>(e.GetAudioStream());
  }
};

TEST_F(AudioQueue, GapsAreFilledWithSilenceAndWholeFramesEncoded) {
  struct Delivery {
    double start, stop;
    DWORD bytes;
  };
  // queued is what remains after whole 4096-byte frames have been taken from everything delivered,
  // silence included. expected is the time at which the next sound should begin, in seconds. At
  // 44100 Hz, stereo and 16 bits, a second is 176400 bytes. In the half-second case 17640 + 88200
  // + 17640 = 123480 bytes make 30 frames and leave 600.
  struct Case {
    const char* what;
    std::vector<Delivery> deliveries;
    DWORD queued;
    double expected;
  } cases[] = {
      // 10 000 bytes: two frames of 4096, 1808 left.
      {"two frames and a rest", {{0.0, 10000 / 4 / 44100.0, 10000}}, 1808, 10000 / 4 / 44100.0},
      // 0.1 s, then 0.1 s after a 0.5 s gap: 22 050 samples (88 200 bytes) of silence between.
      {"half a second gap",
       {{0.0, 0.1, 17640}, {0.6, 0.7, 17640}},
       (17640 + 88200 + 17640) % 4096,
       0.7},
      {"one millisecond is no gap",
       {{0.0, 0.1, 17640}, {0.101, 0.201, 17640}},
       (2 * 17640) % 4096,
       0.2},
      {"first audio at two seconds",
       {{2.0, 2.0 + 1 / 44100.0, 4}},
       (88200 * 4 + 4) % 4096,
       2.0 + 1 / 44100.0},
      // Longer than one piece of silence: the pieces join without a sample lost or doubled.
      {"a gap of twelve seconds",
       {{0.0, 0.1, 17640}, {12.1, 12.2, 17640}},
       (17640 + 12 * 176400 + 17640) % 4096,
       12.2},
      {"early audio is not trimmed",
       {{0.0, 0.1, 17640}, {0.05, 0.15, 17640}},
       (2 * 17640) % 4096,
       0.2},
  };
  for (const Case& k : cases) {
    // A new exporter for each case, so that the queue starts empty and the expected time at zero.
    CffMpeg4Exporter e;
    CffMpegAudioStream* stream = StartAudio(e);
    ASSERT_NE(stream, nullptr) << k.what;
    // 1024 samples of two channels at two bytes each; the remainders in the table hold for this
    // frame size only.
    ASSERT_EQ(stream->FrameBytes(), 4096u);
    std::vector<BYTE> pcm(200000, 1);
    for (const Delivery& d : k.deliveries)
      ASSERT_TRUE(e.DeliverAudio(pcm.data(), d.bytes, d.start, d.stop)) << k.what;
    EXPECT_EQ(stream->QueuedBytes(), k.queued) << k.what;
    // The time counts the samples taken in, not the stamps of the last delivery. After a jump of
    // one millisecond it is 0.2 and not 0.201, and after overlapping sound also 0.2 and not 0.15.
    EXPECT_NEAR(stream->ExpectedTime(), k.expected, 1e-9) << k.what;
    e.Stop();
  }
}

// Frames of the encoder counted instead of encoded: long gaps in a test's time.
class CCountingAudioStream : public CffMpegAudioStream {
 public:
  using CffMpegAudioStream::CffMpegAudioStream;
  // Stands in for the encoder: reports success and leaves the output empty. Any frame with a byte
  // other than zero does not count as silent, so a frame that holds the end of the silence and the
  // start of the sound is left out. The queue's capacity is noted at each frame, which catches its
  // growth while a gap is being filled.
  bool EncodeFrame(const BYTE* data, DWORD size, double, double) override {
    ++frames;
    silent += std::all_of(data, data + size, [](BYTE b) { return b == 0; });
    largestQueue = std::max(largestQueue, m_queue.Capacity());
    m_output.SetLength(0);
    return true;
  }
  std::int64_t frames = 0, silent = 0;
  DWORD largestQueue = 0;
};

class CCountingExporter : public CffMpeg4Exporter {
 protected:
  // The only change to the MPEG-4 exporter: Start gets the counting stream, and the rest of the
  // path is the real one.
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override {
    return std::make_unique<CCountingAudioStream>(this, m_context, m_audioCodec, m_muxerLock);
  }
};

// A sound that begins 25 minutes in (a recording whose sound starts late): 288 MB of
// silence at 48 kHz stereo, filled piece by piece, never held at once.
TEST_F(Exporter, AFirstSoundAt1500SecondsIsPrecededBySilenceInPieces) {
  CCountingExporter e;
  e.SetFileName(File("late.mp4").c_str());
  e.SetHasVideo(false);
  e.SetAudioFormat(48000, 2, 16);
  ASSERT_TRUE(e.Start());
  auto* stream = dynamic_cast<CCountingAudioStream*>(e.GetAudioStream());
  ASSERT_NE(stream, nullptr);
  // Filled with 7 so that no frame holding some of this sound can be taken for silence.
  std::vector<BYTE> pcm(19200, 7);  // 0.1 s
  ASSERT_TRUE(e.DeliverAudio(pcm.data(), DWORD(pcm.size()), 1500.0, 1500.1)) << Reason(e);
  // 288,000,000 bytes of silence and 19,200 of sound. The silence fills 70,312 frames and half of
  // another; the sound completes that one and four more, which makes 70,317 frames and leaves 768
  // bytes queued.
  const std::int64_t bytes = 1500LL * 48000 * 4 + 19200;
  EXPECT_EQ(stream->frames, bytes / 4096);
  EXPECT_EQ(stream->silent, 1500LL * 48000 * 4 / 4096);
  EXPECT_EQ(stream->QueuedBytes(), DWORD(bytes % 4096));
  // The bound that matters: the queue may reach 2 MB, less than a hundredth of the silence that
  // passed through it.
  EXPECT_LE(stream->largestQueue, 2u * 1024 * 1024);
  e.Stop();
}

// Only a gap whose bytes cannot be counted fails.
TEST_F(AudioQueue, AGapBeyondCountingFailsTheDelivery) {
  CffMpeg4Exporter e;
  ASSERT_NE(StartAudio(e), nullptr);
  BYTE pcm[4] = {};
  // 1e16 s at 176400 bytes a second is about 1.8e21 bytes, beyond the 9.2e18 a signed 64-bit
  // integer can hold. The twelve-second and 1500-second gaps elsewhere in these tests are filled,
  // so length alone is no reason to fail.
  EXPECT_FALSE(e.DeliverAudio(pcm, 4, 1e16, 1e16 + 0.001));
  EXPECT_NE(Reason(e).find("more than can be counted"), std::string::npos) << Reason(e);
}

// The queue holds PCM of the format the encoder was opened with; other PCM would be encoded
// as that and stretch or squeeze the audio against the video.
TEST_F(AudioQueue, AFormatChangeDuringTheExportIsRefused) {
  // Each case changes one property of the opened 44100 Hz, stereo, 16-bit format, so rate,
  // channels and bits are each shown to be compared.
  struct Case {
    const char* what;
    INT rate;
    WORD channels, bits;
  } cases[] = {{"mono", 44100, 1, 16}, {"another rate", 22050, 2, 16}, {"8-bit", 44100, 2, 8}};
  for (const Case& k : cases) {
    CffMpeg4Exporter e;
    ASSERT_NE(StartAudio(e), nullptr) << k.what;
    std::vector<BYTE> pcm(17640, 1);
    ASSERT_TRUE(e.DeliverAudio(pcm.data(), 17640, 0.0, 0.1)) << k.what;
    e.SetAudioFormat(k.rate, k.channels, k.bits);
    EXPECT_FALSE(e.DeliverAudio(pcm.data(), 17640, 0.1, 0.2)) << k.what;
    // With the first format back, the same span from 0.1 to 0.2 s is accepted: a refusal neither
    // ends the export nor uses up the time of the refused sound.
    e.SetAudioFormat(44100, 2, 16);
    EXPECT_TRUE(e.DeliverAudio(pcm.data(), 17640, 0.1, 0.2)) << k.what;
    e.Stop();
  }
}

TEST_F(Exporter, Mpeg4FileWithKeyFramesOnlyWhereTheEncoderSetThemAndTags) {
  std::string path = File("clip.mp4");
  CffMpeg4Exporter e;
  const int frames = 30;
  ExportClip(e, path, frames, 1.0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=codec_name"), "mpeg4\n");
  EXPECT_EQ(ProbeText(path, "-select_streams a:0 -show_entries stream=codec_name"), "aac\n");
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=nb_frames"),
            std::to_string(frames) + "\n");
  std::string flags = ProbeText(path, "-select_streams v:0 -show_entries packet=flags");
  int keys = 0, all = 0;
  std::istringstream lines(flags);
  for (std::string line; std::getline(lines, line); ++all)
    keys += line.find('K') != std::string::npos;
  EXPECT_EQ(all, frames);
  EXPECT_EQ(keys, 3);  // a group of 12: frames 0, 12 and 24
  double video =
      std::atof(ProbeText(path, "-select_streams v:0 -show_entries stream=duration").c_str());
  double audio =
      std::atof(ProbeText(path, "-select_streams a:0 -show_entries stream=duration").c_str());
  EXPECT_NEAR(video, frames / 29.97, 0.001);
  // Nothing lost at the end: the last partial frame is padded, not dropped.
  EXPECT_GE(audio, 1.0 - 1e-6);
  EXPECT_LT(audio, 1.0 + 1024 / 48000.0 + 1e-6);
  EXPECT_EQ(DecodeErrors(path), "");
  EXPECT_EQ(ProbeText(path, "-show_entries format_tags=title"), "Clip Title\n");
  EXPECT_EQ(ProbeText(path, "-show_entries format_tags=artist"), "Some Artist\n");
  // It plays while it loads, tags and all.
  EXPECT_EQ(TopAtomOrder(path), "ftyp moov free mdat");
}

// 23.976 frames per second beside sample-exact sound, as a source with a frame time of
// 417 083 x 100 ns gives them: the frames are stamped at the exact rate the frame time stands
// for, so two hours of frames end where their sound ends (at the rounded 23.98 they ended
// 1.4 s early). The stream is driven with the times of the end of those two hours.
TEST_F(Exporter, TwoHoursAt23976FramesPerSecondKeepStepWithTheSound) {
  const REFERENCE_TIME frameTime = 417083;
  const std::string path = File("film.mp4");
  CffMpeg4Exporter e;
  e.SetFileName(path.c_str());
  e.SetHasAudio(false);
  e.SetExactFrameRate(ExactFrameRateFromAvgTimePerFrame(frameTime));
  e.SetVideoFormat(64, 48, true, FrameRateFromAvgTimePerFrame(frameTime), kPixelFormatIYUV,
                   4.0 / 3);
  ASSERT_TRUE(e.Start());
  const std::int64_t frames = 7200LL * 24000 / 1001;  // two hours of frames
  const double end = frames * 1001.0 / 24000;         // where their sound ends
  std::vector<BYTE> picture(64 * 48 * 3 / 2, 100);
  for (int i = 0; i < 3; ++i) {
    const double at = end + i * 1001.0 / 24000;
    ASSERT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), at, at + 1001.0 / 24000));
  }

  auto* video = dynamic_cast<CffMpegVideoStream*>(e.GetVideoStream());
  ASSERT_NE(video, nullptr);
  const EBStream* st = video->GetStream();
  // The time stamp the exporter gives that frame, in the file's time base.
  const std::int64_t pts = ff_av_rescale_q(frames, st->codec->time_base, st->time_base);
  EXPECT_NEAR(double(pts) * st->time_base.num / st->time_base.den, end, 0.001);
  e.Stop();
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=r_frame_rate"),
            "24000/1001\n");
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=time_base"), "1/24000\n");
}

// The MPEG-4 exporter without its tag step, and one that tells whether its export completed.
class CUntaggedExporter : public CffMpeg4Exporter {
 protected:
  // Calls the close of CffMpegExporter directly and so passes over the one in CffMpeg4Exporter,
  // which writes the tags. The file has the size that the export has before tagging.
  void CloseOutput() override { CffMpegExporter::CloseOutput(); }
};
// The using declaration makes the inherited member callable from the test and changes no
// behaviour.
class CTaggedExporter : public CffMpeg4Exporter {
 public:
  using CffMpegExporter::WasCompleted;
};

TEST_F(Exporter, AFailedTagWriteSaysWhyLeavesNoFileAndTheExportDidNotComplete) {
  const std::string untagged = File("untagged.mp4");
  {
    CUntaggedExporter e;
    ExportClip(e, untagged, 10, 0.3);
  }
  if (HasFatalFailure()) return;
  EXPECT_EQ(TopAtomOrder(untagged), "ftyp moov free mdat");
  const auto size = std::filesystem::file_size(untagged);

  // The file may grow to what the export itself writes, not by the tags, as on a device that
  // fills then.
  const std::string path = File("tagged.mp4");
  CTaggedExporter e;
  {
    StFileSizeLimit limit(size);
    ASSERT_TRUE(limit.Made());
    ExportClip(e, path, 10, 0.3);
  }
  if (HasFatalFailure()) return;

  EXPECT_FALSE(e.WasCompleted());
  EXPECT_EQ(Reason(e), FileFailureText(EFileFailure::kTooLarge));
  // Moving the media for the movie atom may have broken it: no file is left.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Exporter, PspFileReadsBackInThePspFormat) {
  std::string path = File("clip.mp4");
  CffPspExporter e;
  ExportClip(e, path, 15, 0.5);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ProbeText(path, "-select_streams v:0 -show_entries stream=nb_frames"), "15\n");
  EXPECT_EQ(DecodeErrors(path), "");
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  EXPECT_EQ(std::string(head + 4, 8), "ftypMSNV");  // the PSP's brand
  // As the PSP's own files have it: the movie atom last, where the tags go too.
  EXPECT_EQ(TopAtomOrder(path), "ftyp uuid free mdat moov");
}

TEST_F(Exporter, StartFailsWithoutLeavingAFile) {
  {
    // The PSP muxer wants one video and one audio stream.
    CffPspExporter e;
    std::string path = File("video-only.mp4");
    e.SetFileName(path.c_str());
    e.SetHasAudio(false);
    e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
    EXPECT_FALSE(e.Start());
    EXPECT_FALSE(std::filesystem::exists(path));
    // What FFmpeg said, which its own log kept to itself.
    EXPECT_EQ(Reason(e),
              "the \"psp\" muxer refused the streams (invalid argument: psp: PSP mode need one "
              "video and one audio stream)");
  }
  {
    // A regular file where the folder should be.
    std::ofstream(File("plain")) << "x";
    CffMpeg4Exporter e;
    e.SetFileName(File("plain/out.mp4").c_str());
    e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
    e.SetAudioFormat(44100, 2, 16);
    EXPECT_FALSE(e.Start());
    EXPECT_EQ(Reason(e), "the output folder does not exist");
  }
  {
    CffMpeg4Exporter e;
    e.SetFileName(File("zero.mp4").c_str());
    e.SetHasAudio(false);
    e.SetVideoFormat(64, 48, true, 0, kPixelFormatIYUV, 4.0 / 3);  // no frame rate
    EXPECT_FALSE(e.Start());
    EXPECT_EQ(Reason(e), "the video has no picture size or frame rate");
  }
}

// A device that is full from the first byte: the export fails where the bytes first reach it,
// at the start or at the close, says why, and has not completed.
TEST_F(Exporter, AFullDeviceFailsTheExportSayingSo) {
  class CPspExporter : public CffPspExporter {
   public:
    using CffMpegExporter::WasCompleted;
  } e;
  // Linux offers /dev/full as a device that opens normally and answers each write with "no space
  // left".
  e.SetFileName("/dev/full");
  e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(48000, 2, 16);
  // Either result of Start is allowed, because output may be buffered: the header can fail at once
  // or stay in memory until later. For the same reason the deliveries are not checked; only the
  // state at the end is, and it must be the same both ways.
  if (e.Start()) {
    std::vector<BYTE> picture(64 * 48 * 3 / 2, 90);
    for (int i = 0; i < 5; ++i)
      e.DeliverVideo(picture.data(), DWORD(picture.size()), i * 0.04, (i + 1) * 0.04);
    e.Stop();
  }
  EXPECT_FALSE(e.WasCompleted());
  // The system's error has to arrive as the matching Windows result code, with a text that names
  // the cause.
  EXPECT_EQ(e.GetFailure(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(Reason(e), "no space left on the output device");
}

TEST_F(Exporter, ASampleShorterThanAPictureIsRefused) {
  CffMpeg4Exporter e;
  e.SetFileName(File("short.mp4").c_str());
  e.SetHasAudio(false);
  e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
  ASSERT_TRUE(e.Start());
  std::vector<BYTE> picture(64 * 48 * 3 / 2);
  // A picture takes 64 x 48 x 3 / 2 = 4608 bytes, so 4607 is the nearest length that falls short.
  // The full picture is then accepted for the same time, which shows that the refusal left the
  // export usable.
  EXPECT_FALSE(e.DeliverVideo(picture.data(), DWORD(picture.size() - 1), 0, 0.04));
  EXPECT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), 0, 0.04));
  e.Stop();
}

// A sample may bring a new format while the export runs; the open encoder keeps its picture
// and takes only samples in the format it was opened with.
TEST_F(Exporter, AVideoFormatChangeDuringTheExport) {
  struct Case {
    const char* what;
    WORD width, height;
    INT code;
    DWORD bytes;
    bool accepted;
  } cases[] = {
      {"smaller picture", 64, 48, kPixelFormatIYUV, 64 * 48 * 3 / 2, false},
      {"larger picture", 256, 192, kPixelFormatIYUV, 256 * 192 * 3 / 2, false},
      {"another pixel format", 128, 96, kPixelFormatRGB24, 128 * 96 * 3, false},
  };
  for (const Case& k : cases) {
    CffMpeg4Exporter e;
    e.SetFileName(File("change.mp4").c_str());
    e.SetHasAudio(false);
    e.SetVideoFormat(128, 96, true, 25, kPixelFormatIYUV, 4.0 / 3);
    ASSERT_TRUE(e.Start()) << k.what;
    std::vector<BYTE> picture(128 * 96 * 3 / 2, 16);
    ASSERT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), 0, 0.04)) << k.what;
    e.SetVideoFormat(k.width, k.height, true, 25, k.code, 4.0 / 3);
    std::vector<BYTE> changed(k.bytes, 64);
    EXPECT_EQ(e.DeliverVideo(changed.data(), k.bytes, 0.04, 0.08), k.accepted) << k.what;
    e.SetVideoFormat(128, 96, true, 25, kPixelFormatIYUV, 4.0 / 3);
    EXPECT_TRUE(e.DeliverVideo(picture.data(), DWORD(picture.size()), 0.08, 0.12)) << k.what;
    e.Stop();
    EXPECT_EQ(DecodeErrors(File("change.mp4")), "") << k.what;
  }
}

// A plain TEST, so no fixture binds a bridge; the one in Exporter exists only between its SetUp
// and TearDown. File name and formats are all valid, which leaves the bridge as the only thing the
// start can lack, and the reason must say so.
TEST(ExporterWithoutBridge, StartFailsAtItsFirstStep) {
  CffMpeg4Exporter e;
  e.SetFileName("/tmp/never-written.mp4");
  e.SetVideoFormat(64, 48, true, 25, kPixelFormatIYUV, 4.0 / 3);
  e.SetAudioFormat(44100, 2, 16);
  EXPECT_FALSE(e.Start());
  const std::string reason = Reason(e);
  EXPECT_NE(reason.find("no encoder bridge"), std::string::npos) << reason;
}

}  // namespace
