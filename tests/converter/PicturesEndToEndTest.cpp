// What a picture looks like after `converter convert` through the QuickTime path: a flat
// colour keeps its numbers, the file names its colour as the source's (an HD source made SD is
// converted to BT.601 and named so), and a device's low and high presets give distinct rates
// within its caps. Files are read back with ffprobe and the ffmpeg tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ConversionCheck.h"

namespace {
using namespace e2e;

// The only file a run wrote into `folder`.
std::string Written(const std::string& folder) {
  const std::vector<std::string> written = FolderEntries(folder);
  return written.size() == 1 ? folder + "/" + written[0] : std::string();
}

// The Y, Cb and Cr of the first picture's middle, decoded as 8-bit 4:2:0 without conversion;
// `scale` (a filter) is applied first when given.
struct SYCbCr {
  int y = -1, cb = -1, cr = -1;
};
SYCbCr Middle(const std::string& path, int width, int height, const std::string& scale = {}) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1"};
  if (!scale.empty()) argv.insert(argv.end(), {"-vf", scale});
  argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  const SRun run = Run(argv);
  const size_t w = size_t(width), h = size_t(height), cw = w / 2, ch = h / 2;
  if (run.exitCode != 0 || run.out.size() < w * h + 2 * cw * ch) return {};
  auto at = [&](size_t offset) { return int(std::uint8_t(run.out[offset])); };
  return {at(w * (h / 2) + w / 2), at(w * h + cw * (ch / 2) + cw / 2),
          at(w * h + cw * ch + cw * (ch / 2) + cw / 2)};
}

// Flat colour fields, stored losslessly with their colour named.
std::string FlatSd() {
  return Make("flat_601_640x480.mp4",
              {"-f", "lavfi", "-i", "color=c=0x3F7FBF:size=640x480:rate=25:duration=1", "-vf",
               "format=yuv420p", "-c:v", "libx264", "-qp", "0", "-colorspace", "smpte170m",
               "-color_primaries", "smpte170m", "-color_trc", "smpte170m"});
}
std::string FlatHd() {
  return Make("flat_709_1280x720.mp4",
              {"-f", "lavfi", "-i", "color=c=0xC05030:size=1280x720:rate=25:duration=1", "-vf",
               "scale=out_color_matrix=bt709,format=yuv420p", "-c:v", "libx264", "-qp", "0",
               "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
}

TEST(PicturesEndToEnd, AFlatColourKeepsItsNumbersThroughTheIPod) {
  struct SCase {
    const char* name;
    std::string (*source)();
    int width, height;     // the output's
    const char* toOutput;  // what the numbers become: an HD picture made SD is BT.601
  };
  const SCase cases[] = {
      {"sd", &FlatSd, 640, 480, ""},
      {"hd", &FlatHd, 640, 360, "scale=640:360:in_color_matrix=bt709:out_color_matrix=bt601"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = NewFolder(std::string("flat/") + c.name);
    const SRun run = Converter({"--device", "iPod", "--output", folder, c.source()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const SYCbCr want = Middle(c.source(), c.width, c.height, c.toOutput);
    const SYCbCr got = Middle(Written(folder), c.width, c.height);
    ASSERT_GE(want.y, 0);
    EXPECT_NEAR(got.y, want.y, 1);
    EXPECT_NEAR(got.cb, want.cb, 1);
    EXPECT_NEAR(got.cr, want.cr, 1);
  }
}

// A test pattern of `size` whose stream names `matrix` as its matrix, primaries and transfer.
std::string Pattern(const std::string& size, const std::string& matrix) {
  return Make("pattern_" + matrix + "_" + size + ".mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-c:v",
               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-colorspace", matrix,
               "-color_primaries", matrix, "-color_trc", matrix});
}
std::string Sd601() { return Pattern("640x480", "smpte170m"); }
std::string Hd709() { return Pattern("1280x720", "bt709"); }
// Colours their sizes do not suggest: each keeps its own.
std::string Sd709() { return Pattern("640x480", "bt709"); }
std::string Hd601() { return Pattern("1280x720", "smpte170m"); }

struct SColourCase {
  const char* name;
  std::string (*source)();
  std::vector<std::string> args;
  const char* colour;  // matrix, primaries and transfer as ffprobe names them
};

const SColourCase kColourCases[] = {
    {"sd_iPod", &Sd601, {"--device", "iPod"}, "smpte170m"},
    {"sd_MOV", &Sd601, {"--device", "MOV"}, "smpte170m"},
    {"sd_MP4", &Sd601, {"--device", "MP4"}, "smpte170m"},
    {"sd_QuickTime", &Sd601, {"--device", "QuickTime"}, "smpte170m"},
    {"sd_QuickTimeMpeg4", &Sd601, {"--device", "QuickTime", "--video-codec", "mp4v"}, "smpte170m"},
    {"hd_iPod", &Hd709, {"--device", "iPod"}, "smpte170m"},         // made 640x360
    {"hd_AppleTV", &Hd709, {"--device", "Apple TV"}, "smpte170m"},  // 25 fps: 960x540
    {"hd_MOV", &Hd709, {"--device", "MOV"}, "bt709"},
    {"hd_MP4", &Hd709, {"--device", "MP4"}, "smpte170m"},  // made 640x360
    {"hd_QuickTime", &Hd709, {"--device", "QuickTime"}, "bt709"},
    {"sd709_iPod", &Sd709, {"--device", "iPod"}, "bt709"},
    {"sd709_QuickTime", &Sd709, {"--device", "QuickTime"}, "bt709"},
    {"hd601_MOV", &Hd601, {"--device", "MOV"}, "smpte170m"},
    {"hd601_QuickTime", &Hd601, {"--device", "QuickTime"}, "smpte170m"},
};

void PrintTo(const SColourCase& c, std::ostream* os) { *os << c.name; }

class PictureColourTags : public testing::TestWithParam<SColourCase> {};

TEST_P(PictureColourTags, TheFileNamesTheColourOfItsPictures) {
  const SColourCase& c = GetParam();
  const std::string folder = NewFolder(std::string("colour/") + c.name);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--output", folder, c.source()});
  const SRun run = Converter(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const CProbeValues read =
      ProbeValues(Written(folder), {"-select_streams", "v:0", "-show_entries",
                                    "stream=color_space,color_primaries,color_transfer,"
                                    "color_range"});
  EXPECT_EQ(read.at("streams.stream.0.color_space"), c.colour);
  EXPECT_EQ(read.at("streams.stream.0.color_primaries"), c.colour);
  EXPECT_EQ(read.at("streams.stream.0.color_transfer"), c.colour);
  EXPECT_EQ(read.at("streams.stream.0.color_range"), "tv");
}

INSTANTIATE_TEST_SUITE_P(Devices, PictureColourTags, testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a file.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rate the H.264 encoder was given, in kbit/s, as its options in the stream say
// ("bitrate=600"); -1 without.
int X264BitRate(const std::string& bytes) {
  const std::size_t at = bytes.find(" bitrate=", bytes.find("x264 - core "));
  return at == std::string::npos ? -1 : std::atoi(bytes.c_str() + at + 9);
}

// The maximum rate the sound's decoder configuration states (the AAC encoder's rate: its
// average there is what it spent), bit/s; -1 without.
std::int64_t AacStatedRate(const std::string& bytes) {
  std::size_t at = bytes.find("esds", bytes.find("mp4a"));
  if (at == std::string::npos || at + 12 >= bytes.size()) return -1;
  auto byte = [&](std::size_t i) { return i < bytes.size() ? std::uint8_t(bytes[i]) : 0; };
  auto skipLength = [&](std::size_t i) {
    while (i < bytes.size() && (byte(i) & 0x80)) ++i;
    return i + 1;
  };
  std::size_t p = at + 8;  // after the type, its version and flags
  if (byte(p) != 3) return -1;
  p = skipLength(p + 1) + 3;  // the stream's id and flags
  if (byte(p) != 4) return -1;
  p = skipLength(p + 1) + 5;  // object and stream type, buffer size
  return std::int64_t(byte(p)) << 24 | byte(p + 1) << 16 | byte(p + 2) << 8 | byte(p + 3);
}

// Low and high presets of each QuickTime device: distinct picture and sound rates, within the
// device's caps, as the file has them. H.264's are exact (0.95 of a cap at most, where the
// encoder aims under it); MPEG-4's and H.263's are what the stream spent.
struct SPresetCase {
  const char* device;
  bool h264;
  int lowKbps, highKbps;  // H.264: the encoder's rate
  std::int64_t videoCap;  // bit/s; 0: not checked
};

const SPresetCase kPresetCases[] = {
    {"iPod", true, 600, 1425, 1500000},
    {"iPhone", true, 600, 1425, 1500000},
    {"Apple TV", true, 2500, 4750, 5000000},
    {"MOV", true, 1500, 4000, 0},
    {"MP4", false, 0, 0, 4000000},  // 640x480: MPEG-4 Simple level 4
    {"3GP", false, 0, 0, 0},
};

void PrintTo(const SPresetCase& c, std::ostream* os) { *os << c.device; }

class DevicePresets : public testing::TestWithParam<SPresetCase> {};

TEST_P(DevicePresets, LowAndHighGiveDistinctRatesWithinTheCaps) {
  const SPresetCase& c = GetParam();
  std::int64_t video[2] = {}, sound[2] = {};
  const char* qualities[2] = {"low", "high"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(qualities[i]);
    const std::string folder = NewFolder(std::string("presets/") + c.device + qualities[i]);
    const SRun run = Converter(
        {"--device", c.device, "--quality", qualities[i], "--output", folder, AudioVideoInput()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string output = Written(folder);
    const std::string bytes = Bytes(output);
    if (c.h264) {
      video[i] = X264BitRate(bytes);
      EXPECT_EQ(video[i], i == 0 ? c.lowKbps : c.highKbps);
      video[i] *= 1000;
    } else {
      const CProbeValues read =
          ProbeValues(output, {"-select_streams", "v:0", "-show_entries", "stream=bit_rate"});
      video[i] = std::atoll(read.at("streams.stream.0.bit_rate").c_str());
    }
    sound[i] = AacStatedRate(bytes);
    EXPECT_EQ(sound[i], i == 0 ? 128000 : 160000) << "the preset's sound rate";
    if (c.videoCap > 0) {
      EXPECT_LE(video[i], c.videoCap);
    }
  }
  EXPECT_LT(video[0], video[1]);
  EXPECT_LT(sound[0], sound[1]);
}

INSTANTIATE_TEST_SUITE_P(Devices, DevicePresets, testing::ValuesIn(kPresetCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.device; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
