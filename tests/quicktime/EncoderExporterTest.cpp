// The movie encoder driven as its filter drives it: formats, a start, samples on the calling
// thread, tags, a stop; the movies are read back with ffprobe and the ffmpeg tool.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "BasicUtils/LookupList.h"
#include "converter/ConversionCheck.h"
#include "quicktime/QuickTimeEncoderAudioStream.h"
#include "quicktime/QuickTimeEncoderExporter.h"
#include "quicktime/QuickTimeEncoderVideoStream.h"
#include "support/TempFolder.h"
#include "support/TopAtoms.h"
#include "tags/TagMaps.h"

namespace {
namespace fs = std::filesystem;

struct SRgb {
  BYTE r, g, b;
};

// Gradients that tell rows, columns and the three colours apart.
SRgb PatternAt(int x, int y, int width, int height) {
  const int r = width > 1 ? x * 255 / (width - 1) : 0;
  const int g = height > 1 ? y * 255 / (height - 1) : 0;
  return {BYTE(r), BYTE(g), BYTE(255 - (r + g) / 2)};
}

int Expand(int value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

// The pattern as the pixel format holds it, rows bottom-up unless `topDown`, and what a reader
// should see of it (RGB24, top row first, after the format's own rounding).
struct SPicture {
  std::vector<BYTE> data;
  std::vector<BYTE> expected;
};

SPicture MakePicture(INT code, WORD width, WORD height, bool topDown) {
  SPicture p;
  const std::int32_t row = RowSizeFor(code, width);
  p.data.assign(size_t(row) * height, 0);
  p.expected.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    BYTE* out = p.data.data() + size_t(topDown ? y : height - 1 - y) * size_t(row);
    for (int x = 0; x < width; ++x) {
      SRgb c = PatternAt(x, y, width, height);
      if (code == kPixelFormatRGB555 || code == kPixelFormatRGB565) {
        const int gBits = code == kPixelFormatRGB565 ? 6 : 5;
        const int r5 = c.r >> 3, g = c.g >> (8 - gBits), b5 = c.b >> 3;
        const int v =
            code == kPixelFormatRGB565 ? (r5 << 11) | (g << 5) | b5 : (r5 << 10) | (g << 5) | b5;
        out[2 * x] = BYTE(v);
        out[2 * x + 1] = BYTE(v >> 8);
        c = {BYTE(Expand(r5, 5)), BYTE(Expand(g, gBits)), BYTE(Expand(b5, 5))};
      } else {
        const int bytes = BytesPerPixel(code);
        out[bytes * x] = c.b;
        out[bytes * x + 1] = c.g;
        out[bytes * x + 2] = c.r;
        if (bytes == 4) out[bytes * x + 3] = 0xFF;
      }
      BYTE* e = p.expected.data() + (size_t(y) * width + size_t(x)) * 3;
      e[0] = c.r;
      e[1] = c.g;
      e[2] = c.b;
    }
  }
  return p;
}

// The first picture of a movie as RGB24.
std::vector<BYTE> FirstFrame(const std::string& path) {
  const e2e::SRun r = e2e::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return std::vector<BYTE>(r.out.begin(), r.out.end());
}

double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<BYTE> Tone(int frames, int channels, int rate) {
  std::vector<BYTE> pcm(size_t(frames) * channels * 2);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * f / double(rate)));
      pcm[(size_t(f) * channels + c) * 2] = BYTE(v);
      pcm[(size_t(f) * channels + c) * 2 + 1] = BYTE(v >> 8);
    }
  return pcm;
}

class EncoderExporterTest : public testing::Test {
 protected:
  void SetFormats(WORD width, WORD height, INT code = kPixelFormatRGB32, double rate = 25,
                  bool topDown = false) {
    m_exporter.SetVideoFormat(width, height, topDown, rate, code, double(width) / height);
    m_exporter.SetAudioFormat(44100, 2, 16);
  }
  bool Start(const std::string& path, bool video = true, bool audio = true) {
    m_exporter.SetHasVideo(video);
    m_exporter.SetHasAudio(audio);
    m_exporter.SetFileName(path.c_str());
    return m_exporter.Start();
  }
  // `frames` pictures from `start` at the format's rate; false at the first refusal.
  bool Pictures(int frames, double start = 0, INT code = kPixelFormatRGB32) {
    const WORD w = m_exporter.GetWidth(), h = m_exporter.GetHeight();
    const SPicture p = MakePicture(code, w, h, m_exporter.IsTopDown());
    const double frame = 1.0 / m_exporter.GetFrameRate();
    for (int i = 0; i < frames; ++i) {
      const double t = start + i * frame;
      if (!m_exporter.DeliverVideo(p.data.data(), DWORD(p.data.size()), t, t + frame)) return false;
    }
    return true;
  }
  // `seconds` of a tone in buffers of `chunk` frames.
  bool Sound(double seconds, int chunk = 4410, double start = 0) {
    const int total = int(seconds * 44100);
    for (int done = 0; done < total; done += chunk) {
      const int n = std::min(chunk, total - done);
      const std::vector<BYTE> pcm = Tone(n, 2, 44100);
      const double t = start + done / 44100.0;
      if (!m_exporter.DeliverAudio(pcm.data(), DWORD(pcm.size()), t, t + n / 44100.0)) return false;
    }
    return true;
  }
  CQuickTimeEncoderVideoStream* Video() {
    return static_cast<CQuickTimeEncoderVideoStream*>(m_exporter.GetVideoStream());
  }
  CQuickTimeEncoderAudioStream* Audio() {
    return static_cast<CQuickTimeEncoderAudioStream*>(m_exporter.GetAudioStream());
  }
  std::string Failure() {
    std::string reason;
    m_exporter.GetFailure(&reason);
    return reason;
  }

  CTagMaps m_tagMaps;  // the tag writer's table, as a filter holds it
  CTempFolder m_folder{"quicktime-encoder"};
  CQuickTimeEncoderExporter m_exporter;
};

TEST_F(EncoderExporterTest, TakesTheRgbFamilyButEightBit) {
  struct SCode {
    INT code;
    bool taken;
  };
  const SCode codes[] = {{kPixelFormatNone, false},
                         {kPixelFormatRGB8, false},
                         {101, true},
                         {102, true},
                         {103, true},
                         {104, true},
                         {105, true},
                         {106, true},
                         {107, true},
                         {kPixelFormatAYUV, false},
                         {kPixelFormatYUY2, false},
                         {kPixelFormatYV12, false},
                         {kPixelFormatIYUV, false}};
  for (const SCode& c : codes)
    EXPECT_EQ(m_exporter.IsVideoFormatSupported(64, 48, false, 25, c.code, 4.0 / 3), c.taken)
        << c.code;
  // A sound description holds its rate in 16.16; AAC only the rates it signals.
  EXPECT_TRUE(m_exporter.IsAudioFormatSupported(37800, 2, 16));
  EXPECT_FALSE(m_exporter.IsAudioFormatSupported(96000, 2, 16));
  m_exporter.SetAudioCompression(kMPEG4AudioFormat);
  EXPECT_TRUE(m_exporter.IsAudioFormatSupported(44100, 6, 16));
  EXPECT_FALSE(m_exporter.IsAudioFormatSupported(37800, 2, 16));
}

TEST_F(EncoderExporterTest, ConstructionDefaultsAndSettingsStore) {
  EXPECT_EQ(m_exporter.GetVideoCodec(), kRoadpizzaCodecType);
  EXPECT_EQ(m_exporter.GetKeyFrameRate(), 15);
  EXPECT_EQ(m_exporter.GetAudioCompression(), k16BitLittleEndianFormat);
  EXPECT_EQ(m_exporter.GetAudioOption(), 0);
  DWORD size = 99;
  m_exporter.GetSettings(nullptr, &size);
  EXPECT_EQ(size, 0u);
  const BYTE bytes[] = {1, 2, 3};
  m_exporter.SetSettings(bytes, 3);
  m_exporter.GetSettings(nullptr, &size);
  ASSERT_EQ(size, 3u);
  BYTE copy[3] = {};
  m_exporter.GetSettings(copy, &size);
  EXPECT_EQ(std::memcmp(copy, bytes, 3), 0);
  m_exporter.SetSettings(nullptr, 0);
  m_exporter.GetSettings(nullptr, &size);
  EXPECT_EQ(size, 0u);
}

// Media times on the video track's scale of 90000 and the track's place in the movie.
TEST_F(EncoderExporterTest, LateFirstPictureBecomesTheTracksOffset) {
  m_exporter.SetVideoCodec(kRawCodecType);
  SetFormats(32, 24);
  const std::string path = m_folder.File("late.mov");
  ASSERT_TRUE(Start(path, true, false));
  const std::vector<BYTE> frame(32 * 24 * 4, 0x40);
  ASSERT_TRUE(m_exporter.DeliverVideo(frame.data(), DWORD(frame.size()), 2.5, 2.54));
  EXPECT_EQ(Video()->Writer().GetFirstTime(), 225000);
  EXPECT_EQ(Video()->Writer().GetNextTime(), 3600);
  // A picture ending where the one before ended still lasts a unit; durations run from the
  // first picture's start, so rounding does not add up.
  ASSERT_TRUE(m_exporter.DeliverVideo(frame.data(), DWORD(frame.size()), 2.54, 2.54));
  EXPECT_EQ(Video()->Writer().GetNextTime(), 3601);
  ASSERT_TRUE(m_exporter.DeliverVideo(frame.data(), DWORD(frame.size()), 2.54, 2.6));
  EXPECT_EQ(Video()->Writer().GetNextTime(), 9000);
  m_exporter.Stop();
  ASSERT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
  const e2e::SStreams s = e2e::ReadStreams(path);
  ASSERT_GE(s.video, 0);
  // 1500 of the movie's 600: the edit list starts the track 2.5 s in.
  EXPECT_NEAR(s.StreamNumber(s.video, "start_time"), 2.5, 0.001);
  EXPECT_NEAR(s.duration, 2.6, 0.01);
}

TEST_F(EncoderExporterTest, SoundBuffersFollowOneAnotherWhateverTheirTimes) {
  SetFormats(32, 24);
  ASSERT_TRUE(Start(m_folder.File("sound.mov"), false, true));
  const std::vector<BYTE> pcm = Tone(4410, 2, 44100);
  ASSERT_EQ(pcm.size(), 17640u);
  ASSERT_TRUE(m_exporter.DeliverAudio(pcm.data(), 17640, 0.0, 0.1));
  EXPECT_EQ(Audio()->Writer().GetNextTime(), 4410);
  // Half a second later: still right after the first buffer.
  ASSERT_TRUE(m_exporter.DeliverAudio(pcm.data(), 17640, 0.6, 0.7));
  EXPECT_EQ(Audio()->Writer().GetNextTime(), 8820);
  EXPECT_EQ(Audio()->Writer().GetFirstTime(), 0);
  m_exporter.Stop();
  EXPECT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
}

TEST_F(EncoderExporterTest, SavedSettingsStateWinsOverTheSingleSettings) {
  // A state that asks for Photo-JPEG, taken from a compression component.
  ComponentInstance component =
      OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  ASSERT_NE(component, nullptr);
  SCSpatialSettings spatial{};
  SCGetInfo(component, scSpatialSettingsType, &spatial);
  spatial.codecType = kJPEGCodecType;
  SCSetInfo(component, scSpatialSettingsType, &spatial);
  Handle state = nullptr;
  ASSERT_EQ(SCGetInfo(component, scSettingsStateType, &state), noErr);
  HLock(state);
  m_exporter.SetSettings(reinterpret_cast<const BYTE*>(*state), DWORD(GetHandleSize(state)));
  DisposeHandle(state);
  CloseComponent(component);

  m_exporter.SetVideoCodec(kH264CodecType);
  m_exporter.SetKeyFrameRate(5);
  m_exporter.SetVideoBitRate(100000);
  m_exporter.SetQuality(10);
  SetFormats(64, 48);
  const std::string path = m_folder.File("state.mov");
  ASSERT_TRUE(Start(path, true, false));
  ASSERT_TRUE(Pictures(3));
  m_exporter.Stop();
  const e2e::SStreams s = e2e::ReadStreams(path);
  ASSERT_GE(s.video, 0);
  EXPECT_EQ(s.Stream(s.video, "codec_name"), "mjpeg");
}

// Key frame rate 0 hands the compressor neither a key frame rate nor temporal quality: no
// picture depends on another, whatever the codec.
TEST_F(EncoderExporterTest, KeyFrameRateZeroMakesEveryPictureAKeyFrame) {
  m_exporter.SetVideoCodec(kMPEG4VisualCodecType);
  m_exporter.SetKeyFrameRate(0);
  SetFormats(64, 48);
  const std::string path = m_folder.File("intra.mov");
  ASSERT_TRUE(Start(path, true, false));
  ASSERT_TRUE(Pictures(6));
  m_exporter.Stop();
  const e2e::SKeyFrames k = e2e::ReadKeyFrames(path);
  EXPECT_EQ(k.packets, 6);
  EXPECT_EQ(k.flagged, 6);
  EXPECT_EQ(k.intra, 6);
}

TEST_F(EncoderExporterTest, TagsGoIntoTheRunningMovieOnly) {
  CLookupList tags;
  tags.Set("TT2", "Early");
  m_exporter.SetTags(tags);  // no movie yet: nothing happens
  SetFormats(32, 24);
  const std::string path = m_folder.File("tagged.mov");
  ASSERT_TRUE(Start(path));
  ASSERT_TRUE(Pictures(2));
  ASSERT_TRUE(Sound(0.1));
  tags.Set("TT2", "On time");
  m_exporter.SetTags(tags);
  m_exporter.Stop();
  EXPECT_EQ(e2e::ExifTags(path, "UserData")["Title"], "On time");
  // The movie plays while it loads: its movie atom comes before the media.
  EXPECT_EQ(TopAtomOrder(path), "ftyp moov free wide mdat");
  std::string errors;
  EXPECT_TRUE(e2e::DecodesCleanly(path, errors)) << errors;
}

// Each RGB kind, odd and even widths, bottom-up and top-down rows: a reader sees the
// picture's own colours. 16-bit rows of an odd width are not DIB rows (which are padded to
// four bytes); RGB565 is not the 555 a 16-bit DIB means by default.
struct SColourCase {
  const char* name;
  INT code;
  WORD width;
  bool topDown;
  CodecType codec;
};

class ColourTest : public EncoderExporterTest, public testing::WithParamInterface<SColourCase> {};

TEST_P(ColourTest, PictureComesOutWithItsColours) {
  const SColourCase& c = GetParam();
  m_exporter.SetVideoCodec(c.codec);
  m_exporter.SetQuality(100);
  SetFormats(c.width, 30, c.code, 25, c.topDown);
  const std::string path = m_folder.File("colours.mov");
  ASSERT_TRUE(Start(path, true, false));
  ASSERT_TRUE(Pictures(2, 0, c.code)) << Failure();
  m_exporter.Stop();
  ASSERT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
  const std::vector<BYTE> decoded = FirstFrame(path);
  const SPicture picture = MakePicture(c.code, c.width, 30, c.topDown);
  ASSERT_EQ(decoded.size(), picture.expected.size());
  EXPECT_GT(Psnr(decoded, picture.expected), 30.0);
}

std::vector<SColourCase> ColourCases() {
  struct SKind {
    const char* name;
    INT code;
  };
  const SKind kinds[] = {{"RGB555", kPixelFormatRGB555},
                         {"RGB565", kPixelFormatRGB565},
                         {"RGB24", kPixelFormatRGB24},
                         {"RGB32", kPixelFormatRGB32}};
  struct SCodec {
    const char* name;
    CodecType type;
  };
  const SCodec codecs[] = {
      {"png", kPNGCodecType}, {"raw", kRawCodecType}, {"jpeg", kJPEGCodecType}};
  std::vector<SColourCase> cases;
  for (const SKind& k : kinds)
    for (WORD width : {WORD(33), WORD(34)})
      for (const SCodec& codec : codecs)
        // FFmpeg's 4:2:0 JPEG loses the last column of an odd width.
        if (width % 2 == 0 || codec.type != kJPEGCodecType)
          cases.push_back(
              {codec.name, k.code, width, width == 34 && codec.type == kPNGCodecType, codec.type});
  // Our own codec on a 16-bit picture: the pixel format it keeps.
  cases.push_back({"rpza", kPixelFormatRGB555, 33, false, kRoadpizzaCodecType});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ColourTest, testing::ValuesIn(ColourCases()), [](const auto& info) {
  const SColourCase& c = info.param;
  std::string name = std::to_string(c.code) + "_" + std::to_string(c.width) + "_" + c.name;
  return c.topDown ? name + "_topDown" : name;
});

// What the encoder still holds at the end reaches the movie, and the encoder's delay is not
// heard: the sound lasts what was delivered, also for packets larger than a buffer.
TEST_F(EncoderExporterTest, SoundKeepsItsLengthThroughPacketisingFormats) {
  struct SFormat {
    OSType format;
    const char* codec;
    int chunk;  // frames per delivery
  };
  const SFormat formats[] = {{kMPEG4AudioFormat, "aac", 4410},
                             {kMPEG4AudioFormat, "aac", 300},
                             {kIMACompression, "adpcm_ima_qt", 1}};
  for (const SFormat& f : formats) {
    SCOPED_TRACE(f.codec + std::string(" in buffers of ") + std::to_string(f.chunk));
    m_exporter.SetAudioCompression(f.format);
    SetFormats(32, 24);
    const std::string path = m_folder.File("sound" + std::to_string(f.chunk) + ".mov");
    ASSERT_TRUE(Start(path, false, true)) << Failure();
    ASSERT_TRUE(Sound(f.chunk == 1 ? 0.05 : 0.5, f.chunk)) << Failure();
    m_exporter.Stop();
    ASSERT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
    const e2e::SStreams s = e2e::ReadStreams(path);
    ASSERT_GE(s.audio, 0);
    EXPECT_EQ(s.Stream(s.audio, "codec_name"), f.codec);
    const SPacketSpan span = PacketSpan(path, "a:0");
    // ima4 packets hold 64 frames: the last is filled up.
    EXPECT_NEAR(span.end, f.chunk == 1 ? 0.05 : 0.5, f.chunk == 1 ? 64.0 / 44100 : 0.005);
    std::string errors;
    EXPECT_TRUE(e2e::DecodesCleanly(path, errors)) << errors;
  }
}

// More channels than the format takes: the description says what the converter writes.
TEST_F(EncoderExporterTest, MixedDownSoundIsDescribedWithItsOwnChannels) {
  m_exporter.SetAudioCompression(kMPEG4AudioFormat);
  m_exporter.SetVideoFormat(32, 24, false, 25, kPixelFormatRGB32, 4.0 / 3);
  m_exporter.SetAudioFormat(48000, 6, 16);
  const std::string path = m_folder.File("surround.mov");
  ASSERT_TRUE(Start(path, false, true));
  std::vector<BYTE> pcm(4800 * 6 * 2, 0);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(m_exporter.DeliverAudio(pcm.data(), DWORD(pcm.size()), i * 0.1, i * 0.1 + 0.1));
  m_exporter.Stop();
  ASSERT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
  const e2e::SStreams s = e2e::ReadStreams(path);
  ASSERT_GE(s.audio, 0);
  EXPECT_EQ(s.Stream(s.audio, "channels"), "2");
  std::string errors;
  EXPECT_TRUE(e2e::DecodesCleanly(path, errors)) << errors;
}

// A failed export says why and leaves no file, rather than a movie missing a track.
TEST_F(EncoderExporterTest, CompressionThatCannotBeginFailsTheExport) {
  m_exporter.SetVideoCodec(kH263CodecType);
  SetFormats(100, 100);
  const std::string path = m_folder.File("h263.mov");
  ASSERT_TRUE(Start(path));
  EXPECT_FALSE(Pictures(1));
  EXPECT_FALSE(Pictures(1)) << "the sequence is not begun again";
  EXPECT_TRUE(Sound(0.1));
  m_exporter.Stop();
  EXPECT_TRUE(FAILED(m_exporter.GetFailure()));
  EXPECT_NE(Failure().find("'h263' compressor takes no 100x100 pictures"), std::string::npos)
      << Failure();
  EXPECT_FALSE(fs::exists(path));
}

// Tracks that no sample reached (a source cut before its first packet, one whose every picture
// is damaged) make no movie: the export fails and leaves no file.
TEST_F(EncoderExporterTest, AMovieNoSampleReachedIsRefused) {
  SetFormats(64, 48);
  const struct { bool video, audio; } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.video ? "video" : "") + (c.audio ? " audio" : ""));
    const std::string path = m_folder.File("empty.mov");
    ASSERT_TRUE(Start(path, c.video, c.audio));
    m_exporter.Stop();
    EXPECT_TRUE(FAILED(m_exporter.GetFailure()));
    EXPECT_EQ(Failure(), "neither pictures nor sound arrived to be written");
    EXPECT_FALSE(fs::exists(path));
  }
  // One sample is a movie.
  const std::string path = m_folder.File("one.mov");
  ASSERT_TRUE(Start(path, false, true));
  ASSERT_TRUE(Sound(0.1));
  m_exporter.Stop();
  EXPECT_TRUE(SUCCEEDED(m_exporter.GetFailure())) << Failure();
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(EncoderExporterTest, ConverterThatCannotOpenFailsTheStart) {
  m_exporter.SetAudioCompression(kMPEG4AudioFormat);
  m_exporter.SetVideoFormat(32, 24, false, 25, kPixelFormatRGB32, 4.0 / 3);
  m_exporter.SetAudioFormat(37800, 2, 16);  // no AAC rate
  const std::string path = m_folder.File("aac.mov");
  EXPECT_FALSE(Start(path));
  EXPECT_NE(Failure().find("cannot convert 37800 Hz 2-channel sound to 'mp4a'"), std::string::npos)
      << Failure();
  EXPECT_FALSE(fs::exists(path));
  // An unknown format too.
  m_exporter.SetAudioCompression(QTFourCC("zzzz"));
  m_exporter.SetAudioFormat(44100, 2, 16);
  EXPECT_FALSE(Start(path));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(EncoderExporterTest, FileThatCannotGrowFailsTheExportAndGoes) {
  SetFormats(64, 48);
  const std::string path = m_folder.File("limited.mov");
  ASSERT_TRUE(Start(path));
  // Writes past 20 kB fail (EFBIG) from here on.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool refused = !Pictures(40);
  refused = !Sound(1.0) || refused;
  m_exporter.Stop();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(FAILED(m_exporter.GetFailure()));
  EXPECT_NE(Failure().find("grew past the largest file"), std::string::npos) << Failure();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(EncoderExporterTest, RefusesOutputsThatAreNoFiles) {
  SetFormats(32, 24);
  for (const char* path : {"/dev/null", "/tmp"}) {
    EXPECT_FALSE(Start(path)) << path;
    EXPECT_NE(Failure().find("something other than a file"), std::string::npos) << Failure();
  }
  EXPECT_TRUE(fs::exists("/dev/null"));
  EXPECT_FALSE(Start(std::string(257, 'a')));
  EXPECT_NE(Failure().find("255 characters"), std::string::npos) << Failure();
}

TEST_F(EncoderExporterTest, PicturesOfAnotherSizeThanTheStartsAreRefused) {
  SetFormats(32, 24);
  const std::string path = m_folder.File("resized.mov");
  ASSERT_TRUE(Start(path, true, false));
  ASSERT_TRUE(Pictures(1));
  m_exporter.SetVideoFormat(64, 48, false, 25, kPixelFormatRGB32, 4.0 / 3);
  EXPECT_FALSE(Pictures(1));
  const std::vector<BYTE> shorter(10);
  m_exporter.SetVideoFormat(32, 24, false, 25, kPixelFormatRGB32, 4.0 / 3);
  EXPECT_FALSE(m_exporter.DeliverVideo(shorter.data(), DWORD(shorter.size()), 1, 1.04));
  m_exporter.Stop();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
