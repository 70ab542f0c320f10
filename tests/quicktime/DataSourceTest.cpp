// The two data sources as the movie export component sees them: what their procedures answer
// about the track and which samples, at which times, they hand out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "quicktime/QuickTimeAudioExport2.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeInitializer.h"
#include "quicktime/QuickTimeVideoExport2.h"
#include "support/ScopedEnv.h"

namespace {

// One row of the quality table: a percentage as a byte, which can hold values above 100, and the
// codec quality expected for it.
struct SConversionCase {
  BYTE percent;
  std::int32_t codecQuality;
};

TEST(QuickTimeConversionsTest, QualityPercentToCodecQuality) {
  // The expected values fit percent * 1024 / 100 held to 1023: 75 gives 768 and 50 gives 512,
  // while 100 would give 1024 and comes out as 1023. 255 lies outside the percentage range and
  // must end at the same ceiling.
  const SConversionCase cases[] = {{100, 1023}, {75, 768}, {50, 512}, {0, 0}, {255, 1023}};
  for (const auto& c : cases)
    EXPECT_EQ(CodecQualityFromPercent(c.percent), c.codecQuality) << int(c.percent);
}

TEST(QuickTimeConversionsTest, DoubleToFixed) {
  // Fixed is 16.16, and the fraction is cut, not rounded: 29.97 * 65536 is 1964113.92 and the
  // expected 0x1DF851 is 1964113.
  const std::pair<double, Fixed> cases[] = {
      {29.97, 0x1DF851}, {25.0, 0x190000}, {0.5, 0x8000}, {23.976, 0x17F9DB}, {0.0, 0}};
  for (const auto& [value, fixed] : cases) EXPECT_EQ(FixedFromDouble(value), fixed) << value;
}

// Builds a request as the exporter would pass it, with the answer fields zeroed. It asks for one
// sample, yet the sources answer with a whole buffer, so callers must step on by actualSampleCount
// and not by one.
MovieExportGetDataParams Request(TimeValue time) {
  MovieExportGetDataParams params{};
  params.recordSize = sizeof params;
  params.requestedTime = time;
  params.requestedSampleCount = 1;
  return params;
}

// Drives the sound source without a movie or an exporter: Queue plays the writer's part and Pull
// the exporter's. The stream is 16-bit stereo at 44100 Hz, so a frame is 4 bytes and a unit of
// track time is one frame.
class AudioSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    m_source = std::make_unique<CQuickTimeAudioExport2>(nullptr, nullptr);
    // The format is set before Create and Prepare, and the description and time scale checked by
    // the tests follow from it.
    m_source->SetSampleRate(44100);
    m_source->SetChannels(2);
    m_source->SetBitsPerSample(16);
    ASSERT_TRUE(m_source->Create());
    ASSERT_TRUE(m_source->Prepare());
  }
  // Queues `frames` frames whose bytes are 0x11, a value that silence cannot contain, so a test
  // can tell the two apart by the first byte. A failed ASSERT here leaves this helper but not the
  // test that called it.
  void Queue(double start, DWORD frames) {
    std::vector<BYTE> pcm(frames * 4, 0x11);
    ASSERT_TRUE(m_source->Write(pcm.data(), DWORD(pcm.size()), start, start + frames / 44100.0));
  }
  // Calls the static data procedure directly, on the calling thread. With nothing queued it blocks
  // until sound arrives, the input ends or the data timeout runs out.
  OSErr Pull(MovieExportGetDataParams& params) {
    return CQuickTimeAudioExport2::GetAudioData(static_cast<CQuickTimeExport2*>(m_source.get()),
                                                &params);
  }

  // Declared before the source so that it is constructed first and destroyed last: the source
  // lives entirely within QuickTime's initialisation.
  CQuickTimeInitializer m_quickTime;
  std::unique_ptr<CQuickTimeAudioExport2> m_source;
};

TEST_F(AudioSourceTest, DescriptionIsLittleEndianPcmOfTheStream) {
  ASSERT_EQ(GetHandleSize(m_source->Description()), 36);
  SoundDescription d;
  std::memcpy(&d, *m_source->Description(), sizeof d);
  EXPECT_EQ(d.descSize, 36);
  EXPECT_EQ(d.dataFormat, QTFourCC("sowt"));
  EXPECT_EQ(d.numChannels, 2);
  EXPECT_EQ(d.sampleSize, 16);
  // The rate is unsigned 16.16. 44100 << 16 is 2890137600, more than a signed 32-bit integer
  // holds, hence the unsigned literal.
  EXPECT_EQ(d.sampleRate, 44100u << 16);
  EXPECT_EQ(m_source->GetTimeScale(), 44100);
}

// A buffer that starts later than asked is preceded by silence; one that starts earlier is
// handed out as it is.
struct SAudioCase {
  const char* name;
  // In seconds, while the requested and expected times are in units of 1/44100 s: 1.5 becomes
  // 66150.
  double bufferStart;
  TimeValue requested;
  std::int32_t silenceBytes;  // 0: the buffer comes at once
  TimeValue bufferTime;
};

class AudioGapTest : public AudioSourceTest, public testing::WithParamInterface<SAudioCase> {};

TEST_P(AudioGapTest, GapIsSilenceBeforeTheBuffer) {
  const SAudioCase& c = GetParam();
  Queue(c.bufferStart, 1024);
  MovieExportGetDataParams first = Request(c.requested);
  ASSERT_EQ(Pull(first), noErr);
  EXPECT_EQ(first.descType, SoundMediaType);
  EXPECT_EQ(first.desc, m_source->Description());
  EXPECT_EQ(first.durationPerSample, 1);
  MovieExportGetDataParams buffer = first;
  // In the late case the request is for 44100 and the buffer starts at 66150, so 22050 frames of 4
  // bytes, 88200 in all, come first as zeros. The next request, at 44100 + 22050, must then meet
  // the buffer itself. Without a gap the first answer already is the buffer.
  if (c.silenceBytes > 0) {
    EXPECT_EQ(first.actualTime, c.requested);
    ASSERT_EQ(first.dataSize, c.silenceBytes);
    EXPECT_EQ(first.actualSampleCount, c.silenceBytes / 4);
    const std::vector<char> zeros(size_t(c.silenceBytes), 0);
    EXPECT_EQ(std::memcmp(first.dataPtr, zeros.data(), zeros.size()), 0);
    buffer = Request(first.actualTime + first.actualSampleCount);
    ASSERT_EQ(Pull(buffer), noErr);
  }
  // The buffer keeps its own time even when that lies before the request: asked for 44100, the
  // early case answers 43659 with all 1024 frames, nothing trimmed.
  EXPECT_EQ(buffer.actualTime, c.bufferTime);
  ASSERT_EQ(buffer.dataSize, 4096);
  EXPECT_EQ(buffer.actualSampleCount, 1024);
  EXPECT_EQ(static_cast<unsigned char>(buffer.dataPtr[0]), 0x11);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioGapTest,
                         testing::Values(SAudioCase{"late", 1.5, 44100, 88200, 66150},
                                         SAudioCase{"early", 0.99, 44100, 0, 43659},
                                         SAudioCase{"onTime", 1.0, 44100, 0, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Silence comes a second at a time, however long the gap.
TEST_F(AudioSourceTest, LongGapIsHandedOutInSeconds) {
  // The sound starts at 3.0 * 44100 = 132300. Requests at 0, 44100 and 88200 get a second of
  // silence each, and the fourth gets the buffer.
  Queue(3.0, 1024);
  TimeValue time = 0;
  int silences = 0;
  for (;;) {
    MovieExportGetDataParams p = Request(time);
    ASSERT_EQ(Pull(p), noErr);
    if (static_cast<unsigned char>(p.dataPtr[0]) == 0x11) {
      EXPECT_EQ(p.actualTime, 132300);
      break;
    }
    ++silences;
    // The next request starts where this answer ended, which is how the gap shrinks and the loop
    // comes to its end.
    time = p.actualTime + p.actualSampleCount;
  }
  EXPECT_EQ(silences, 3);
}

TEST_F(AudioSourceTest, EndOfInputEndsTheTrackAfterTheQueuedSound) {
  Queue(0.0, 512);
  // Ending the input does not drop what is queued: the 512 frames are still handed out, and only
  // the request after them gets eofErr.
  m_source->EndInput();
  EXPECT_FALSE(m_source->Write(nullptr, 0, 1.0, 1.1)) << "nothing is taken after the end";
  MovieExportGetDataParams p = Request(0);
  ASSERT_EQ(Pull(p), noErr);
  EXPECT_EQ(p.dataSize, 2048);
  p = Request(512);
  EXPECT_EQ(Pull(p), eofErr);
  // eofErr is also the answer when the wait runs out, so this flag is what tells a regular end
  // from a timeout.
  EXPECT_FALSE(m_source->TimedOut());
}

TEST_F(AudioSourceTest, WaitingInVainEndsTheTrackAndLaterSoundIsRefused) {
  m_source->SetDataTimeout(200);
  // Nothing is queued, so this request waits out the whole timeout before it is answered.
  MovieExportGetDataParams p = Request(0);
  EXPECT_EQ(Pull(p), eofErr);
  EXPECT_TRUE(m_source->TimedOut());
  EXPECT_FALSE(m_source->IsActive());
  // One complete stereo frame, so the refusal comes from the source having ended and not from the
  // size of the data.
  const BYTE pcm[4] = {};
  EXPECT_FALSE(m_source->Write(pcm, sizeof pcm, 0.0, 0.1));
}

// A paused export waits for its sound however long the pause: the wait does not run out while
// suspended, and runs again from the resumption.
TEST_F(AudioSourceTest, APausedExportWaitsForSoundAsLongAsThePauseLasts) {
  m_source->SetDataTimeout(200);
  // Suspended before the request is made, so no part of the timeout can elapse first.
  m_source->SetSuspended(true);
  MovieExportGetDataParams p = Request(0);
  // The request blocks, so it runs on a thread of its own. That thread writes to `p`, which must
  // not be touched here until get() has returned.
  std::future<OSErr> pulled = std::async(std::launch::async, [&] { return Pull(p); });
  EXPECT_EQ(pulled.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout)
      << "it gave up during the pause";
  // The source is still suspended: arriving sound ends the wait without a resumption.
  Queue(0.0, 512);
  ASSERT_EQ(pulled.get(), noErr);
  EXPECT_EQ(p.dataSize, 2048);
  EXPECT_FALSE(m_source->TimedOut());
  m_source->SetSuspended(false);
  p = Request(512);
  EXPECT_EQ(Pull(p), eofErr) << "going on, the wait runs out again";
  EXPECT_TRUE(m_source->TimedOut());
}

// Variable packet sizes are taken for AAC and Qualcomm sound; any other format's answer is the
// compression component's.
TEST_F(AudioSourceTest, VariableRateAnswerFollowsTheSoundFormat) {
  const std::pair<OSType, bool> cases[] = {{kMPEG4AudioFormat, true}, {QTFourCC("twos"), false}};
  for (const auto& [format, variable] : cases) {
    OSType chosen = format;
    // The format is chosen in the source's own compression component, and must be set before the
    // property is asked, since the answer depends on it.
    ASSERT_EQ(SCSetInfo(m_source->CompressionComponent(), scSoundCompressionType, &chosen), noErr);
    Boolean ok = 0;
    const OSErr err = CQuickTimeAudioExport2::GetAudioProperty(
        static_cast<CQuickTimeExport2*>(m_source.get()), 1, scSoundVBRCompressionOK, &ok);
    if (variable) {
      EXPECT_EQ(err, noErr);
      EXPECT_EQ(ok, 1);
    } else {
      // The component may refuse the question or answer no; either will do, as long as the answer
      // is not yes.
      EXPECT_TRUE(err != noErr || ok == 0) << "format " << std::hex << format;
    }
  }
}

// Drives the picture source as the sound fixture does its own: MakeSource configures and prepares
// it, Ask puts the exporter's property questions and Pull takes a frame. A test may call
// MakeSource repeatedly; each call replaces the source.
class VideoSourceTest : public testing::Test {
 protected:
  // With the defaults a frame is 16 * 4 pixels of 4 bytes, 256 bytes in all.
  void MakeSource(OSType exportType, WORD width = 16, WORD height = 4, bool topDown = true,
                  INT pixelFormat = 107, VideoColour colour = {}) {
    m_source = std::make_unique<CQuickTimeVideoExport2>(nullptr, nullptr);
    m_source->SetWidth(width);
    m_source->SetHeight(height);
    m_source->SetTopDown(topDown);
    m_source->SetFrameRate(29.97);
    m_source->SetPixelFormat(pixelFormat);
    m_source->SetColour(colour);
    m_source->SetBitRate(800000);
    m_source->SetCodecQuality(CodecQualityFromPercent(75));
    m_source->SetExportType(exportType);
    ASSERT_TRUE(m_source->Create());
    ASSERT_TRUE(m_source->Prepare());
  }
  // `value` is untyped, so it must point to the type that belongs to the property: a Fixed for
  // sizes and the time scale, an SC settings structure for the others.
  OSErr Ask(OSType property, void* value) {
    return CQuickTimeVideoExport2::GetVideoProperty(static_cast<CQuickTimeExport2*>(m_source.get()),
                                                    1, property, value);
  }
  OSErr Pull(MovieExportGetDataParams& params) {
    return CQuickTimeVideoExport2::GetVideoData(static_cast<CQuickTimeExport2*>(m_source.get()),
                                                &params);
  }

  // Held by pointer so that a test can initialise QuickTime again under another version before it
  // makes a source.
  std::unique_ptr<CQuickTimeInitializer> m_quickTime = std::make_unique<CQuickTimeInitializer>();
  std::unique_ptr<CQuickTimeVideoExport2> m_source;
};

TEST_F(VideoSourceTest, DescriptionIsBGRAOfTheStream) {
  MakeSource(kQTFileTypeMP4, 320, 240);
  ASSERT_EQ(GetHandleSize(m_source->Description()), 86);
  ImageDescription d;
  std::memcpy(&d, *m_source->Description(), sizeof d);
  EXPECT_EQ(d.idSize, 86);
  EXPECT_EQ(d.cType, QTFourCC("BGRA"));
  // The description keeps its own quality of 512; the 768 set by MakeSource shows up in the
  // compression settings instead.
  EXPECT_EQ(d.spatialQuality, 512);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  // 72 dots per inch in 16.16.
  EXPECT_EQ(d.hRes, 0x480000);
  EXPECT_EQ(d.vRes, 0x480000);
  EXPECT_EQ(d.dataSize, 320 * 4 * 240);
  EXPECT_EQ(d.frameCount, 1);
  // The name is a Pascal string, so a zero length byte makes it empty.
  EXPECT_EQ(d.name[0], 0);
  EXPECT_EQ(d.depth, 32);
  EXPECT_EQ(d.clutID, -1);
  EXPECT_EQ(m_source->GetTimeScale(), 90000);
}

TEST_F(VideoSourceTest, FrameIsHandedOutAtItsTimeOnTheNinetyKilohertzScale) {
  MakeSource(kQTFileTypeMP4);
  const std::vector<BYTE> frame(16 * 4 * 4, 0x22);
  ASSERT_TRUE(m_source->Write(frame.data(), DWORD(frame.size()), 0.5, 0.54));
  MovieExportGetDataParams p = Request(0);
  ASSERT_EQ(Pull(p), noErr);
  // 0.5 s * 90000 is 45000, and the 0.04 s up to the end make 3600. The request was for 0: unlike
  // sound, a late picture is not preceded by filler but comes at once with its own time.
  EXPECT_EQ(p.actualTime, 45000);
  EXPECT_EQ(p.durationPerSample, 3600);
  EXPECT_EQ(p.dataSize, 256);
  EXPECT_EQ(p.actualSampleCount, 1);
  EXPECT_EQ(p.descType, VideoMediaType);
  EXPECT_EQ(p.desc, m_source->Description());
  EXPECT_EQ(p.sampleFlags, 0);
}

TEST_F(VideoSourceTest, BottomUpFrameIsTurnedTopRowFirst) {
  MakeSource(kQTFileTypeMP4, 4, 4, false);  // 4 rows of 16 bytes
  std::vector<BYTE> frame(64);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i / 16);  // each byte its row
  ASSERT_TRUE(m_source->Write(frame.data(), DWORD(frame.size()), 0, 0.04));
  MovieExportGetDataParams p = Request(0);
  ASSERT_EQ(Pull(p), noErr);
  ASSERT_EQ(p.dataSize, 64);
  // The first row handed out must be the last one stored, whose bytes are 3.
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(p.dataPtr[row * 16 + x], 3 - row) << row;
}

// Planar 4:2:0 of 6x3: Y of 18 bytes, U and V of 3x2 each. The description says 'y420' (or
// 'f420') of depth 12 and the frame's size, with a 'colr' extension naming the colour; YV12's V
// before U comes out as Cb before Cr.
TEST_F(VideoSourceTest, PlanarFramesAreDescribedAndHandedOutAsYCbCr) {
  struct SCase {
    INT code;
    VideoColour colour;
    OSType described;
    std::uint16_t colr[3];  // primaries, transfer, matrix
  };
  const SCase cases[] = {
      {210, {6, 6, 6, VideoColour::ERange::video}, QTFourCC("y420"), {6, 6, 6}},
      {208, {1, 1, 1, VideoColour::ERange::full}, QTFourCC("f420"), {1, 1, 1}},
      {207, {}, QTFourCC("y420"), {2, 2, 2}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.code);
    MakeSource(kQTFileTypeM4V, 6, 3, true, c.code, c.colour);
    // The extension takes 18 bytes: a 4-byte size, 'colr', 'nclc' and three 16-bit codes.
    ASSERT_EQ(GetHandleSize(m_source->Description()), 86 + 18);
    ImageDescription d;
    std::memcpy(&d, *m_source->Description(), sizeof d);
    EXPECT_EQ(d.idSize, 86 + 18);
    EXPECT_EQ(d.cType, c.described);
    EXPECT_EQ(d.depth, 12);
    // Chroma dimensions round up: 6x3 gives planes of 3x2, so 18 + 6 + 6 = 30 bytes.
    EXPECT_EQ(d.dataSize, 18 + 2 * 6);
    const auto* atom = reinterpret_cast<const BYTE*>(*m_source->Description()) + 86;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(atom + 4), 8), "colrnclc");
    // The codes are big-endian and follow the 12 bytes of size and names, at offsets 12, 14 and
    // 16. A default colour is written as 2, 2, 2, the codes for unspecified.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(atom[12 + 2 * i] << 8 | atom[13 + 2 * i], c.colr[i]);

    std::vector<BYTE> frame(18, 1);
    frame.insert(frame.end(), 6, 2);  // U, or V for YV12
    frame.insert(frame.end(), 6, 3);
    // One byte short, 29 of 30. The refusal must leave the source usable, as the full frame is
    // taken right after.
    EXPECT_FALSE(m_source->Write(frame.data(), DWORD(frame.size() - 1), 0, 0.04))
        << "a frame short of its planes";
    ASSERT_TRUE(m_source->Write(frame.data(), DWORD(frame.size()), 0, 0.04));
    MovieExportGetDataParams p = Request(0);
    ASSERT_EQ(Pull(p), noErr);
    ASSERT_EQ(p.dataSize, 30);
    // Code 208 stores V first, so there the plane filled with 2 is Cr and the one filled with 3 is
    // Cb.
    const BYTE cb = c.code == 208 ? 3 : 2, cr = c.code == 208 ? 2 : 3;
    // The first and last byte of each plane are checked around the borders: Y ends at 17, Cb runs
    // from 18 to 23 and Cr from 24 to 29.
    EXPECT_EQ(p.dataPtr[17], 1);
    EXPECT_EQ(p.dataPtr[18], cb);
    EXPECT_EQ(p.dataPtr[23], cb);
    EXPECT_EQ(p.dataPtr[24], cr);
    EXPECT_EQ(p.dataPtr[29], cr);
  }
}

TEST_F(VideoSourceTest, BottomUpFrameShorterThanItsRowsIsRefused) {
  MakeSource(kQTFileTypeMP4, 4, 4, false);
  // Three rows of 16 bytes where four are needed; turning the picture over would read past the
  // end.
  const std::vector<BYTE> frame(48);
  EXPECT_FALSE(m_source->Write(frame.data(), DWORD(frame.size()), 0, 0.04));
}

TEST_F(VideoSourceTest, PictureAndClockAnswers) {
  MakeSource(kQTFileTypeMP4, 320, 240);
  Fixed value = 0;
  ASSERT_EQ(Ask(movieExportWidth, &value), noErr);
  EXPECT_EQ(value, 320 << 16);
  ASSERT_EQ(Ask(movieExportHeight, &value), noErr);
  EXPECT_EQ(value, 240 << 16);
  // 90000 << 16 is 0x15F900000, which needs 33 bits; the top one is lost.
  ASSERT_EQ(Ask(movieExportTimeScale, &value), noErr);
  EXPECT_EQ(std::uint32_t(value), 0x5F900000u) << "90000 shifted by 16, kept to 32 bits";
  SCTemporalSettings tprl{};
  ASSERT_EQ(Ask(scTemporalSettingsType, &tprl), noErr);
  // The 75 percent set in MakeSource, on the codec scale.
  EXPECT_EQ(tprl.temporalQuality, 768u);
  EXPECT_EQ(tprl.frameRate, 0x1DF851);
  SCSpatialSettings sptl{};
  ASSERT_EQ(Ask(scSpatialSettingsType, &sptl), noErr);
  EXPECT_EQ(std::uint32_t{sptl.spatialQuality}, 768u);
  // A property the source does not know is refused with an error, not answered with a default.
  EXPECT_EQ(Ask(QTFourCC("what"), &value), paramErr);
}

// The data rate: the stream's bit rate in bytes per second, except that the Apple devices'
// components take their own from QuickTime 7.2 on.
struct SDataRateCase {
  const char* name;
  OSType exportType;
  const char* version;  // QUORVANE_QT_VERSION
  // In bytes per second: the 800000 bits of MakeSource give 100000.
  std::int32_t dataRate;
};

class VideoDataRateTest : public VideoSourceTest,
                          public testing::WithParamInterface<SDataRateCase> {};

TEST_P(VideoDataRateTest, DataRateAnswer) {
  const SDataRateCase& c = GetParam();
  // Must be set before the initializer below is constructed, since the version is read there; the
  // one the fixture already built has read an earlier value.
  StEnv version("QUORVANE_QT_VERSION", c.version);
  m_quickTime = std::make_unique<CQuickTimeInitializer>();  // reads the version
  MakeSource(c.exportType);
  SCDataRateSettings drat{};
  ASSERT_EQ(Ask(scDataRateSettingsType, &drat), noErr);
  EXPECT_EQ(drat.dataRate, c.dataRate);
  // The length of a frame in whole milliseconds: 1000 / 29.97 is 33.37, cut to 33.
  EXPECT_EQ(drat.frameDuration, 33);
  EXPECT_EQ(drat.minSpatialQuality, 768u);
  EXPECT_EQ(drat.minTemporalQuality, 768u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoDataRateTest,
    testing::Values(SDataRateCase{"appleTv72", kQTFileTypeM4VH, "07200000", 0x10000000},
                    SDataRateCase{"appleTv73", kQTFileTypeM4VH, "07300000", 0x10000000},
                    SDataRateCase{"ipod72", kQTFileTypeM4V, "07200000", 0x10000000},
                    SDataRateCase{"iphone72", kQTFileTypeM4VP, "07200000", 0x10000000},
                    SDataRateCase{"appleTv71", kQTFileTypeM4VH, "07100000", 100000},
                    SDataRateCase{"mp472", kQTFileTypeMP4, "07200000", 100000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
