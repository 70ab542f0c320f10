// `converter convert --device NAME` for every device but the PSP (whose own tests are beside
// this), on generated inputs and on the shared real-world media: the files are read back with
// ffprobe, the ffmpeg tool and exiftool.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ConversionCheck.h"
#include "StreamLevels.h"
#include "appframe2/DeviceProfile.h"
#include "support/ScopedEnv.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

struct SDevice {
  const char* name;
  const char* extension;
  const char* videoCodec;
  const char* profile;   // ffprobe's; null: not stated
  int maxLevel;          // ffprobe's; 0: not stated
  const char* tagGroup;  // exiftool's group for the tags
};

const SDevice kDevices[] = {
    {"iPod", ".m4v", "h264", "Constrained Baseline", 30, "ItemList"},
    {"iPhone", ".m4v", "h264", "Constrained Baseline", 30, "ItemList"},
    {"Apple TV", ".m4v", "h264", "Main", 31, "ItemList"},
    {"3GP", ".3gp", "h263", nullptr, 0, "ItemList"},
    {"MP4", ".mp4", "mpeg4", "Simple Profile", 4, "ItemList"},
    {"MOV", ".mov", "h264", nullptr, 0, "UserData"},
    {"MPEG-4", ".mp4", "mpeg4", nullptr, 0, "ItemList"},
};

struct SInput {
  const char* name;
  std::string (*path)();
  int width;  // upright, in square pixels; 0: no video
  int height;
  double rate;           // frames per second as the file states them; 0: not one rate
  const char* rateText;  // as ffprobe states the file's rate, when a device keeps it
  bool audio;
};

// The input table holds plain functions without arguments, so each shared file needs its own small
// wrapper; the path is then looked up when a case runs, not when the table is built.
std::string SharedFile(const char* name) { return Shared(name); }
std::string Phone() { return SharedFile("mp4_phone_rot180_yuvj420p.mp4"); }
std::string Wide() { return SharedFile("mp4_h264_aac.mp4"); }
std::string Surround() { return SharedFile("webm_vp9_854x480_opus51.webm"); }
std::string Variable() { return SharedFile("webm_vfr_vp8_opus_mediarecorder.webm"); }
std::string NonSquare() { return SharedFile("ts_h264_aac_388x300_sar237-235.ts"); }
std::string OddHeight() { return SharedFile("mov_h264_aac_640x428.mov"); }

const SInput kInputs[] = {
    {"generated", &AudioVideoInput, 640, 480, 30000.0 / 1001, "30000/1001", true},
    {"videoOnly", &VideoOnlyInput, 640, 480, 25, "25/1", false},
    {"wideMono", &Wide, 1080, 720, 30000.0 / 1001, "30000/1001", true},
    {"surround", &Surround, 854, 480, 24, "24/1", true},
    {"variableRate", &Variable, 640, 480, 0, nullptr, true},
    {"rotatedPhone", &Phone, 1920, 1080, 0, nullptr, false},
    {"nonSquarePixels", &NonSquare, 391, 300, 15, "15/1", true},
    {"oddHeight", &OddHeight, 640, 428, 30000.0 / 1001, "30000/1001", true},
};

struct SCase {
  const SDevice* device;
  const SInput* input;
};

// Seven devices times eight inputs give 56 cases. The cases point into the two tables, which live
// as long as the program.
std::vector<SCase> AllCases() {
  std::vector<SCase> cases;
  for (const SDevice& d : kDevices)
    for (const SInput& i : kInputs) cases.push_back({&d, &i});
  return cases;
}

// GoogleTest takes only letters, digits and underscores in a case name and wants each one unique,
// so "Apple TV" with "surround" becomes "AppleTV_surround".
std::string CaseName(const testing::TestParamInfo<SCase>& info) {
  std::string name;
  for (const char* p = info.param.device->name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name + "_" + info.param.input->name;
}

// The tags every run is given, one of them not ASCII.
const std::vector<std::string> kTagArgs = {
    "--tag", "Title=Sur la plage", "--tag", "Artist=Zoë Ångström", "--tag", "Album Title=Summer",
    "--tag", "Year=2007",          "--tag", "Comments=A comment",  "--tag", "Genre=Jazz"};

// Reads ffprobe's rates: "30000/1001" gives 29.97, as atof stops at the slash for the numerator. A
// zero denominator, as in "0/0", gives 0 instead of a division by zero.
double Fraction(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  const double den = std::atof(text.c_str() + slash + 1);
  return den != 0 ? std::atof(text.c_str()) / den : 0;
}

class DeviceEndToEnd : public testing::TestWithParam<SCase> {};

TEST_P(DeviceEndToEnd, WritesWhatTheDeviceTakes) {
  const SDevice& d = *GetParam().device;
  const SInput& in = *GetParam().input;
  const SDeviceProfile* profile = FindDeviceProfile(d.name);
  ASSERT_NE(profile, nullptr);
  const std::string source = in.path();
  const std::string folder = NewFolder(std::string("devices/") + CaseName({GetParam(), 0}));
  std::vector<std::string> args = {"--device", d.name, "--output", folder};
  args.insert(args.end(), kTagArgs.begin(), kTagArgs.end());
  args.push_back(source);
  const SRun run = Converter(args);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string output = folder + "/" + fs::path(source).stem().string() + d.extension;
  ASSERT_TRUE(fs::exists(output)) << run.out;
  EXPECT_EQ(FolderEntries(folder).size(), 1u) << "no temporary file is left";

  const SStreams out = ReadStreams(output);
  ASSERT_GE(out.video, 0);
  EXPECT_EQ(out.Stream(out.video, "codec_name"), d.videoCodec);
  if (d.profile) {
    EXPECT_EQ(out.Stream(out.video, "profile"), d.profile);
  }
  if (d.maxLevel > 0) {
    EXPECT_LE(out.StreamNumber(out.video, "level"), d.maxLevel);
  }
  const SPictureChoice picture = profile->ChoosePicture(in.width, in.height, in.rate);
  EXPECT_EQ(out.StreamNumber(out.video, "width"), picture.width);
  EXPECT_EQ(out.StreamNumber(out.video, "height"), picture.height);
  const std::string rateText = out.Stream(out.video, "r_frame_rate");
  const double rate = Fraction(rateText);
  EXPECT_LE(rate, profile->pictures.back().frameRate + 0.01) << rateText;
  if (in.rateText != nullptr && picture.frameRate == in.rate) {
    EXPECT_EQ(rateText, in.rateText) << "the source's rate, exactly";
  }
  if (in.audio) {
    ASSERT_GE(out.audio, 0);
    EXPECT_EQ(out.Stream(out.audio, "codec_name"), "aac");
    EXPECT_LE(out.StreamNumber(out.audio, "channels"), 2);
  }

  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;

  // Lengths against the source's own packets, within a frame of the output; both streams
  // start together. The encoded sound may run on by its last, silence-padded frame.
  const double frame = 1.0 / rate;
  const SPacketSpan video = PacketSpan(source, "v:0");
  const SPacketSpan sound = in.audio ? PacketSpan(source, "a:0") : video;
  const double origin = std::min(video.start, sound.start);
  const SPacketSpan outVideo = PacketSpan(output, "v:0");
  EXPECT_NEAR(outVideo.end - outVideo.start, video.end - std::max(video.start, origin), frame);
  if (in.audio) {
    const SPacketSpan outSound = PacketSpan(output, "a:0");
    EXPECT_NEAR(outVideo.start, outSound.start, frame) << "the streams start together";
    EXPECT_NEAR(outSound.end - outSound.start, sound.end - origin, frame + 1024.0 / 44100);
  }

  const std::map<std::string, std::string> tags = ExifTags(output, d.tagGroup);
  const std::map<std::string, std::string> expected = {
      {"Title", "Sur la plage"},     {"Artist", "Zoë Ångström"}, {"Album", "Summer"},
      {"ContentCreateDate", "2007"}, {"Comment", "A comment"},   {"Genre", "Jazz"}};
  for (const auto& [name, value] : expected) {
    auto it = tags.find(name);
    ASSERT_NE(it, tags.end()) << name << " missing in " << d.tagGroup;
    EXPECT_EQ(it->second, value) << name;
  }
  const CProbeValues probe = ProbeValues(output, {"-show_entries", "format_tags"});
  EXPECT_EQ(probe.at("format.tags.title"), "Sur la plage");
  EXPECT_EQ(probe.at("format.tags.artist"), "Zoë Ångström");
  EXPECT_EQ(probe.at("format.tags.album"), "Summer");
  EXPECT_EQ(probe.at("format.tags.genre"), "Jazz");
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceEndToEnd, testing::ValuesIn(AllCases()), CaseName);

// The rate limits (the video buffer's fill rate and size) each H.264 device's file is encoded
// under, in kbit/s as the encoder states them in the options it writes into the stream: at most
// 1.5 x the preset and a buffer that keeps any second within twice it, under the device's cap.
// The QuickTime device takes the preset as a constant rate. Each file holds the level it
// declares.
struct SRateCase {
  const char* name;
  const char* device;
  const char* quality;
  bool small;  // a 320x240 source, else 640x480
  int maxRate;
  int bufferSize;
};

const SRateCase kRateCases[] = {
    {"iPod_low", "iPod", "low", false, 900, 300},
    {"iPod_normal", "iPod", "normal", false, 1500, 500},
    {"iPod_high", "iPod", "high", false, 1500, 1500},
    // 320x240 at 600 kbit/s is level 1.3, capped at 768; at 1 Mbit/s it needs level 3.0's cap.
    {"iPodSmall_low", "iPod", "low", true, 768, 432},
    {"iPodSmall_normal", "iPod", "normal", true, 1500, 500},
    {"iPhone_low", "iPhone", "low", false, 900, 300},
    {"iPhone_normal", "iPhone", "normal", false, 1500, 500},
    {"iPhone_high", "iPhone", "high", false, 1500, 1500},
    {"AppleTV_low", "Apple TV", "low", false, 3750, 1250},
    {"AppleTV_normal", "Apple TV", "normal", false, 5000, 2000},
    {"AppleTV_high", "Apple TV", "high", false, 5000, 5000},
    {"MOV_low", "MOV", "low", false, 2250, 750},
    {"MOV_normal", "MOV", "normal", false, 3750, 1250},
    {"MOV_high", "MOV", "high", false, 6000, 2000},
    {"QuickTime_low", "QuickTime", "low", false, 1000, 1000},
    {"QuickTime_normal", "QuickTime", "normal", false, 2500, 2500},
    {"QuickTime_high", "QuickTime", "high", false, 5000, 5000},
};

void PrintTo(const SRateCase& c, std::ostream* os) { *os << c.name; }

// "name=value" of the encoder's options string ("x264 - core ... - options: cabac=0 ref=3
// ..."), which its first picture carries as text; -1 when absent, -2 without the string.
int X264Option(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t banner = bytes.find("x264 - core ");
  const std::size_t from = bytes.find(" - options: ", banner);
  if (banner == std::string::npos || from == std::string::npos) return -2;
  std::size_t to = from;
  while (to < bytes.size() && bytes[to] >= 0x20 && bytes[to] < 0x7F) ++to;
  const std::string options = " " + bytes.substr(from + 12, to - from - 12) + " ";
  const std::size_t at = options.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::atoi(options.c_str() + at + name.size() + 2);
}

class DeviceRateLimits : public testing::TestWithParam<SRateCase> {};

TEST_P(DeviceRateLimits, TheEncoderWorksUnderTheDevicesCap) {
  const SRateCase& c = GetParam();
  const std::string source =
      c.small ? Make("video_320x240.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                      "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"})
              : VideoOnlyInput();
  const std::string folder = NewFolder(std::string("rates/") + c.name);
  const SRun run =
      Converter({"--device", c.device, "--quality", c.quality, "--output", folder, source});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> written = FolderEntries(folder);
  ASSERT_EQ(written.size(), 1u);
  const std::string output = folder + "/" + written[0];
  const SStreams out = ReadStreams(output);
  ASSERT_GE(out.video, 0);
  ASSERT_EQ(out.Stream(out.video, "codec_name"), "h264");
  const int maxRate = X264Option(output, "vbv_maxrate");
  const int bufferSize = X264Option(output, "vbv_bufsize");
  ASSERT_NE(maxRate, -2) << "the encoder's options are in the stream";
  EXPECT_EQ(std::max(maxRate, 0), c.maxRate);
  EXPECT_EQ(std::max(bufferSize, 0), c.bufferSize);

  const SVideoStream stream = ReadVideoStream(output);
  const SLevelLimits* level = DeclaredLevel(stream);
  ASSERT_NE(level, nullptr) << "level_idc " << stream.levelCode;
  for (const std::string& broken : LevelViolations(stream, *level)) ADD_FAILURE() << broken;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceRateLimits, testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A header's rate against the frames' stamps: the rate written is the stamps', and every
// picture is written once. The shared movie's average over its edit reads 29.41 fps; the
// Matroska file's header says 60 fps.
std::string SixtyInTheHeader() {
  return Make(
      "header60_frames30.mkv",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=60:duration=2", "-c:v", "libx264",
       "-preset", "veryfast", "-pix_fmt", "yuv420p", "-bsf:v", "setts=pts=PTS*2:dts=DTS*2"});
}

struct SStampCase {
  const char* name;
  std::string (*path)();
  const char* device;
  const char* rate;  // as ffprobe reads the output's
  int frames;
};

const SStampCase kStampCases[] = {
    {"edit_iPod", &OddHeight, "iPod", "30000/1001", 30},
    {"edit_iPhone", &OddHeight, "iPhone", "30000/1001", 30},
    {"edit_AppleTV", &OddHeight, "Apple TV", "30000/1001", 30},
    {"edit_MP4", &OddHeight, "MP4", "30000/1001", 30},
    {"edit_MOV", &OddHeight, "MOV", "30000/1001", 30},
    {"edit_3GP", &OddHeight, "3GP", "15000/1001", 15},  // the device's 15 fps: every other one
    {"edit_QuickTime", &OddHeight, "QuickTime", "30000/1001", 30},
    {"header_MOV", &SixtyInTheHeader, "MOV", "30/1", 120},
    {"header_QuickTime", &SixtyInTheHeader, "QuickTime", "30/1", 120},
};

void PrintTo(const SStampCase& c, std::ostream* os) { *os << c.name; }

class DeviceStampedRates : public testing::TestWithParam<SStampCase> {};

TEST_P(DeviceStampedRates, TheFramesStampsGiveTheRate) {
  const SStampCase& c = GetParam();
  const std::string folder = NewFolder(std::string("stamps/") + c.name);
  const SRun run = Converter({"--device", c.device, "--output", folder, c.path()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> written = FolderEntries(folder);
  ASSERT_EQ(written.size(), 1u);
  const CProbeValues read = ProbeValues(
      folder + "/" + written[0], {"-select_streams", "v:0", "-count_packets", "-show_entries",
                                  "stream=r_frame_rate,nb_read_packets"});
  EXPECT_EQ(read.at("streams.stream.0.r_frame_rate"), c.rate);
  EXPECT_EQ(read.at("streams.stream.0.nb_read_packets"), std::to_string(c.frames));
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceStampedRates, testing::ValuesIn(kStampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound alone: a device that needs pictures says so; a movie keeps it as a sound movie.
TEST(DeviceEndToEndSound, AudioOnlyFailsWhereVideoIsNeededAndMovKeepsIt) {
  for (const SDevice& d : kDevices) {
    SCOPED_TRACE(d.name);
    const std::string folder = NewFolder(std::string("sound/") + d.extension + d.name[0]);
    const SRun run = Converter({"--device", d.name, "--output", folder, AudioOnlyInput()});
    const bool movie = std::string(d.name) == "MOV";
    if (!movie) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("has no video, and the output format needs a video track"),
                std::string::npos)
          << run.err;
      // A refused conversion must leave nothing behind, not even an empty output.
      EXPECT_TRUE(FolderEntries(folder).empty());
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const SStreams out = ReadStreams(folder + "/audio_only.mov");
    // -1 stands for no such stream.
    EXPECT_EQ(out.video, -1);
    ASSERT_GE(out.audio, 0);
    EXPECT_EQ(out.Stream(out.audio, "codec_name"), "aac");
    EXPECT_NEAR(out.duration, 2.0, 0.05);
  }
}

// QuickTime missing: each QuickTime device fails with a clear message; the FFmpeg ones work.
TEST(DeviceEndToEndSound, WithoutQuickTimeOnlyTheQuickTimeDevicesFail) {
  // Has to be set before the first run, and stays in force for the whole loop.
  StEnv missing("QUORVANE_QTML", "/nonexistent/qtmlclient.so");
  // Names are listed by hand because PSP has no row in the device table.
  for (const char* name : {"iPod", "MOV", "3GP", "PSP", "MPEG-4"}) {
    SCOPED_TRACE(name);
    const std::string folder = NewFolder(std::string("noqt/") + name);
    const SRun run = Converter({"--device", name, "--output", folder, AudioVideoInput()});
    const bool quickTime = std::string(name) != "PSP" && std::string(name) != "MPEG-4";
    if (quickTime) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("QuickTime is not available"), std::string::npos) << run.err;
      EXPECT_TRUE(FolderEntries(folder).empty());
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
  }
}

}  // namespace
