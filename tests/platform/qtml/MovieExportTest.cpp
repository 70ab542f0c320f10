// The movie export components driven through procedures as the exporter drives them: each
// writes a file the readers take as made for its device.

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace qtmltest;

namespace {

// The atom the iPod looks for in its video sample description.
const std::vector<unsigned char> kIpodUuid = {0x75, 0x75, 0x69, 0x64, 0x6B, 0x68, 0x40,
                                              0xF2, 0x5F, 0x24, 0x4F, 0xC5, 0xBA, 0x39,
                                              0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3};

// One input and the file expected from it. The rows of kDevices fill it by position, so fields
// can't be reordered without changing each row.
struct SDeviceCase {
  const char* name;
  OSType subtype;
  SVideoSource video;
  SSoundSource sound;
  // What the file must hold.
  const char* brand;
  const char* videoCodec;
  const char* profile;           // as ffprobe names it
  int level;                     // as ffprobe gives it; -99 when not checked
  const char* mediaInfoProfile;  // profile and level as mediainfo names them
  int width;
  int height;
  const char* rate;
  // Can be fewer than the source has: 60 pictures at 60 fps come out as 30 at 30 fps.
  int frames;  // written
  // Bits per second; 0 skips the check, as for the plain movie, which has no device behind it.
  int maxBitRate;
  const char* soundCodec;
  // The rate in the file, not the source's: a 22050 Hz tone is expected back at 48000.
  int soundRate;
  int channels;
};

// A bit rate left at 0 asks for the device's own.
SVideoSource Pictures(std::uint16_t w, std::uint16_t h, double rate, int frames,
                      std::int32_t bitRate = 0) {
  SVideoSource v;
  v.width = w;
  v.height = h;
  v.rate = rate;
  v.frames = frames;
  v.bitRate = bitRate;
  return v;
}

SSoundSource Tone(std::int32_t rate, std::int16_t channels, double seconds) {
  SSoundSource s;
  s.rate = rate;
  s.channels = channels;
  s.seconds = seconds;
  // A tenth of a second per buffer at any rate: 4410 frames at 44100 Hz, 800 at 8000 Hz.
  s.framesPerBuffer = rate / 10;
  return s;
}

// Where a picture is scaled down its shape is kept: 1280x720 becomes 640x360 or 960x540, and
// 640x480 becomes 352x264. Six sound channels come out as two.
const SDeviceCase kDevices[] = {
    {"IpodVga", QTFourCC("M4V "), Pictures(640, 480, 29.97, 30), Tone(44100, 2, 1.001), "M4V ",
     "h264", "Constrained Baseline", 30, "Constrained Baseline@L3", 640, 480, "30000/1001", 30,
     1500000, "aac", 44100, 2},
    {"IpodSmallAtItsLevel", QTFourCC("M4V "), Pictures(320, 240, 25, 25), Tone(48000, 1, 1.0),
     "M4V ", "h264", "Constrained Baseline", 13, "Constrained Baseline@L1.3", 320, 240, "25/1", 25,
     768000, "aac", 48000, 1},
    {"IpodSixtyFramesHalved", QTFourCC("M4V "), Pictures(320, 240, 60, 60), Tone(44100, 2, 1.0),
     "M4V ", "h264", "Constrained Baseline", 13, "Constrained Baseline@L1.3", 320, 240, "30/1", 30,
     768000, "aac", 44100, 2},
    {"IphoneWideScaledDown", QTFourCC("M4VP"), Pictures(1280, 720, 30, 15), Tone(48000, 2, 0.5),
     "M4VP", "h264", "Constrained Baseline", 30, "Constrained Baseline@L3", 640, 360, "30/1", 15,
     1500000, "aac", 48000, 2},
    {"AppleTv720At24", QTFourCC("M4VH"), Pictures(1280, 720, 23.98, 12), Tone(48000, 2, 0.5),
     "M4VH", "h264", "Main", 31, "Main@L3.1", 1280, 720, "24000/1001", 12, 5000000, "aac", 48000,
     2},
    {"AppleTv720At2997KeepsItsRate", QTFourCC("M4VH"), Pictures(1280, 720, 29.97, 15),
     Tone(48000, 2, 0.5), "M4VH", "h264", "Main", 31, "Main@L3.1", 960, 540, "30000/1001", 15,
     5000000, "aac", 48000, 2},
    {"Mp4SimpleProfileResampledSound", QTFourCC("mpg4"), Pictures(640, 480, 25, 25, 1000000),
     Tone(22050, 1, 1.0), "mp42", "mpeg4", "Simple Profile", 4, "Simple@L4a", 640, 480, "25/1", 25,
     4000000, "aac", 48000, 1},
    // At the device's own rate the rate control's buffer is the level's, and it starts half full.
    {"Mp4WidePictureAtTheDevicesRate", QTFourCC("mpg4"), Pictures(640, 360, 25, 25),
     Tone(48000, 2, 1.0), "mp42", "mpeg4", "Simple Profile", 4, "Simple@L4a", 640, 360, "25/1", 25,
     4000000, "aac", 48000, 2},
    {"ThreeGpStandardSizeIsH263", QTFourCC("3gpp"), Pictures(176, 144, 15, 15), Tone(8000, 1, 1.0),
     "3gp6", "h263", nullptr, -99, "BaseLine@4.5", 176, 144, "15/1", 15, 128000, "aac", 48000, 1},
    {"ThreeGpOtherSizeIsMpeg4", QTFourCC("3gpp"), Pictures(640, 480, 29.97, 60),
     Tone(44100, 6, 2.0), "3gp6", "mpeg4", "Simple Profile", 3, "Simple@L3", 352, 264, "30000/1001",
     60, 384000, "aac", 44100, 2},
    {"MovieH264AndAac", QTFourCC("MooV"), Pictures(320, 240, 29.97, 15), Tone(44100, 2, 0.5),
     "qt  ", "h264", "High", -99, nullptr, 320, 240, "30000/1001", 15, 0, "aac", 44100, 2},
};

class MovieExportDevices : public MovieTest, public ::testing::WithParamInterface<SDeviceCase> {};

// Exports the row's source once and then checks the one file from several sides: ffprobe,
// mediainfo, the decoder and its raw atoms.
TEST_P(MovieExportDevices, WritesWhatTheDeviceTakes) {
  const SDeviceCase& c = GetParam();
  std::string path = PathOf(std::string(c.name) + ".mp4");
  SExportRun run = Export(c.subtype, path, &c.video, &c.sound);
  // Without a finished file the readings below would mean nothing, so the test ends here.
  ASSERT_EQ(run.result, noErr);
  auto p = Probe(path);
  EXPECT_EQ(p["format.tags.major_brand"], c.brand);
  EXPECT_EQ(p["v.codec_name"], c.videoCodec);
  if (c.profile) {
    EXPECT_EQ(p["v.profile"], c.profile);
  }
  if (c.level != -99) {
    EXPECT_EQ(ProbeNumber(p, "v.level"), c.level);
  }
  EXPECT_EQ(ProbeNumber(p, "v.width"), c.width);
  EXPECT_EQ(ProbeNumber(p, "v.height"), c.height);
  // The rates are compared as the fractions ffprobe prints, so 30000/1001 can't pass for 30/1.
  // Asking for the nominal and the average rate alike also shows frames that are unevenly spaced.
  EXPECT_EQ(p["v.r_frame_rate"], c.rate);
  EXPECT_EQ(p["v.avg_frame_rate"], c.rate);
  EXPECT_EQ(ProbeNumber(p, "v.nb_frames"), c.frames);
  EXPECT_EQ(p["a.codec_name"], c.soundCodec);
  EXPECT_EQ(ProbeNumber(p, "a.sample_rate"), c.soundRate);
  EXPECT_EQ(ProbeNumber(p, "a.channels"), c.channels);
  EXPECT_EQ(DecodeErrors(path), "");
  EXPECT_EQ(MediaInfo(path, "General;%CodecID%"), c.brand);
  if (c.mediaInfoProfile) {
    EXPECT_EQ(MediaInfo(path, "Video;%Format_Profile%"), c.mediaInfoProfile);
  }

  // The video's bit rate as mediainfo reads it stays under the device's cap.
  if (c.maxBitRate > 0) {
    double bits = std::atof(MediaInfo(path, "Video;%BitRate%").c_str());
    // std::atof gives 0 for an empty answer, which would slip under the cap; this check catches a
    // missing bit rate.
    EXPECT_GT(bits, 0);
    EXPECT_LE(bits, c.maxBitRate);
  }

  // Both tracks start at the start and last as long as their input, within a frame.
  double frame = 1.0 / ProbeNumber(p, "v.r_frame_rate");
  SPacketSpan video = PacketSpan(path, "v:0");
  EXPECT_NEAR(ProbeNumber(p, "v.start_time"), 0, frame / 2);
  EXPECT_NEAR(ProbeNumber(p, "a.start_time"), 0, frame / 2);
  // Measured against the source and not the frames written: 60 pictures at 60 fps last 1 s, and so
  // must the 30 that are kept.
  EXPECT_NEAR(video.end - video.start, c.video.frames / c.video.rate, frame);
  EXPECT_NEAR(ProbeNumber(p, "a.duration"), c.sound.seconds, frame);

  bool device = c.subtype == QTFourCC("M4V ") || c.subtype == QTFourCC("M4VP") ||
                c.subtype == QTFourCC("M4VH");
  auto bytes = ReadFile(path);
  // Only this subtype is checked for the atom; the other device files are not examined for it.
  if (c.subtype == QTFourCC("M4V ")) {
    EXPECT_TRUE(Contains(bytes, kIpodUuid));
  }
  // The plain movie is left out: no order of atoms is asked of it.
  if (device || c.subtype == QTFourCC("mpg4") || c.subtype == QTFourCC("3gpp")) {
    auto atoms = TopLevelAtoms(path);
    const TopAtom* moov = FindAtom(atoms, "moov");
    const TopAtom* mdat = FindAtom(atoms, "mdat");
    // Both pointers are used in the next line, so a missing atom has to end the test first.
    ASSERT_TRUE(moov && mdat);
    EXPECT_LT(moov->offset, mdat->offset) << "the movie atom comes first";
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Components, MovieExportDevices, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
