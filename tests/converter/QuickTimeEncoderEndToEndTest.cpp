// `converter convert --device QuickTime`: a movie built track by track through the encoder
// filter, one run per picture codec and per sound format on a short generated input, and on
// two of the shared real-world files; read back with ffprobe, mediainfo and exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "ConversionCheck.h"
#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

constexpr double kRate = 15;
constexpr int kKeyFrameRate = 5;

// 1 s of 160x120 pictures at 15 frames a second with a stereo tone.
std::string Generated() {
  return Make("encoder_160x120.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=1", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:v", "libx264",
               "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

// The same, its sound starting 0.4 s after its pictures.
std::string LateSound() {
  return Make("encoder_late_sound.mov",
              {"-f",         "lavfi",
               "-i",         "testsrc2=size=160x120:rate=15:duration=1",
               "-itsoffset", "0.4",
               "-f",         "lavfi",
               "-i",         "sine=frequency=440:sample_rate=44100:duration=0.6",
               "-ac",        "2",
               "-c:v",       "libx264",
               "-preset",    "veryfast",
               "-pix_fmt",   "yuv420p",
               "-c:a",       "aac"});
}

std::string MediaInfo(const std::string& path, const std::string& inform) {
  // Four-character codes keep their padding ("raw "): trailing blanks go.
  std::string out = Run({"mediainfo", "--Inform=" + inform, path}).out;
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

// Converts `source` with the options; the movie's path, or empty (with the failure recorded).
std::string Convert(const std::string& source, const std::string& folderName,
                    const std::vector<std::string>& options) {
  const std::string folder = NewFolder("encoder/" + folderName);
  std::vector<std::string> args = {"--device", "QuickTime", "--output",
                                   folder,     "--tag",     "Title=Track by track"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(source);
  const SRun run = Converter(args);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string output = folder + "/" + fs::path(source).stem().string() + ".mov";
  EXPECT_TRUE(fs::exists(output)) << run.out << run.err;
  EXPECT_EQ(FolderEntries(folder).size(), 1u) << "no temporary file is left";
  return run.exitCode == 0 && fs::exists(output) ? output : std::string();
}

// Decodes cleanly, carries its title, and each stream lasts what the source's does, within a
// picture (sound: and the silence an encoder pads its last packet with).
void ExpectWholeMovie(const std::string& source, const std::string& output, double frame) {
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;
  EXPECT_EQ(ExifTags(output, "UserData")["Title"], "Track by track");
  const SStreams in = ReadStreams(source);
  const SStreams out = ReadStreams(output);
  for (const char* kind : {"v:0", "a:0"}) {
    if ((kind[0] == 'v' ? in.video : in.audio) < 0) continue;
    const SPacketSpan from = PacketSpan(source, kind), to = PacketSpan(output, kind);
    EXPECT_NEAR(to.end - to.start, from.end - from.start, frame + 2048.0 / 44100) << kind;
  }
  EXPECT_EQ(out.streamCount, in.streamCount);
}

struct SCodecCase {
  const char* name;     // as the command line takes it
  const char* ffprobe;  // ffprobe's codec_name
  const char* codecId;  // mediainfo's
  int width, height;    // of the 160x120 source, in the sides the codec takes
};

const SCodecCase kCodecs[] = {
    {"rpza", "rpza", "rpza", 160, 120},     {"jpeg", "mjpeg", "jpeg", 160, 120},
    {"mp4v", "mpeg4", "mp4v-20", 160, 120}, {"avc1", "h264", "avc1", 160, 120},
    {"h263", "h263", "h263", 176, 144},     {"SVQ1", "svq1", "SVQ1", 160, 120},
    {"cvid", "cinepak", "cvid", 160, 120},  {"png", "png", "png", 160, 120},
    {"raw", "rawvideo", "raw", 160, 120},
};

void PrintTo(const SCodecCase& c, std::ostream* os) { *os << c.name; }

class EncoderCodecEndToEnd : public testing::TestWithParam<SCodecCase> {};

TEST_P(EncoderCodecEndToEnd, WritesTheCodecWithKeyFramesAtTheChosenRate) {
  const SCodecCase& c = GetParam();
  const std::string source = Generated();
  const std::string output = Convert(source, c.name,
                                     {"--video-codec", c.name, "--audio-format", "sowt",
                                      "--key-frame-rate", std::to_string(kKeyFrameRate)});
  ASSERT_FALSE(output.empty());
  const SStreams out = ReadStreams(output);
  ASSERT_GE(out.video, 0);
  EXPECT_EQ(out.Stream(out.video, "codec_name"), c.ffprobe);
  EXPECT_EQ(out.StreamNumber(out.video, "width"), c.width);
  EXPECT_EQ(out.StreamNumber(out.video, "height"), c.height);
  EXPECT_EQ(out.Stream(out.video, "r_frame_rate"), "15/1");
  EXPECT_EQ(MediaInfo(output, "Video;%CodecID%"), c.codecId);
  // The pixels are square whatever the codec's sizes imply (H.263's, 12:11).
  const std::string pixels =
      ProbeValues(output, {"-select_streams", "v:0", "-show_entries",
                           "stream=sample_aspect_ratio"})["streams.stream.0.sample_aspect_ratio"];
  EXPECT_TRUE(pixels == "1:1" || pixels == "0:1" || pixels == "N/A") << pixels;
  ASSERT_GE(out.audio, 0);
  EXPECT_EQ(out.Stream(out.audio, "codec_name"), "pcm_s16le");

  // The codecs with other frames have a key frame every fifth picture, the others only key
  // frames: the sync sample table says so, and so does each decoded picture (its type where the
  // decoder gives one, its key flag otherwise).
  const bool temporal = FindEncoderCodec(c.name)->temporal;
  const CProbeValues packets =
      ProbeValues(output, {"-select_streams", "v:0", "-show_entries", "packet=flags"});
  const CProbeValues frames =
      ProbeValues(output, {"-select_streams", "v:0", "-show_entries", "frame=key_frame,pict_type"});
  int count = 0;
  for (;; ++count) {
    const auto flags = packets.find("packets.packet." + std::to_string(count) + ".flags");
    if (flags == packets.end()) break;
    const std::string frame = "frames.frame." + std::to_string(count) + ".";
    const auto type = frames.find(frame + "pict_type");
    const auto keyFlag = frames.find(frame + "key_frame");
    ASSERT_NE(type, frames.end()) << "picture " << count << " decodes";
    ASSERT_NE(keyFlag, frames.end());
    const bool want = !temporal || count % kKeyFrameRate == 0;
    EXPECT_EQ(flags->second.find('K') != std::string::npos, want) << "picture " << count;
    const bool intra = type->second == "?" ? keyFlag->second == "1" : type->second == "I";
    EXPECT_EQ(intra, want) << "picture " << count << " decodes as " << type->second;
  }
  EXPECT_EQ(count, 15);
  ExpectWholeMovie(source, output, 1 / kRate);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderCodecEndToEnd, testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

struct SSoundCase {
  const char* name;
  const char* ffprobe;
  const char* codecId;  // mediainfo's
};

const SSoundCase kSounds[] = {
    {"sowt", "pcm_s16le", "sowt"}, {"twos", "pcm_s16be", "twos"},    {"ulaw", "pcm_mulaw", "ulaw"},
    {"alaw", "pcm_alaw", "alaw"},  {"ima4", "adpcm_ima_qt", "ima4"}, {"mp4a", "aac", "mp4a-40-2"},
};

void PrintTo(const SSoundCase& c, std::ostream* os) { *os << c.name; }

class EncoderSoundEndToEnd : public testing::TestWithParam<SSoundCase> {};

TEST_P(EncoderSoundEndToEnd, WritesTheSoundFormat) {
  const SSoundCase& c = GetParam();
  const std::string source = Generated();
  const std::string output = Convert(source, std::string("sound_") + c.name,
                                     {"--video-codec", "rpza", "--audio-format", c.name});
  ASSERT_FALSE(output.empty());
  const SStreams out = ReadStreams(output);
  ASSERT_GE(out.audio, 0);
  EXPECT_EQ(out.Stream(out.audio, "codec_name"), c.ffprobe);
  EXPECT_EQ(out.Stream(out.audio, "sample_rate"), "44100");
  EXPECT_EQ(out.Stream(out.audio, "channels"), "2");
  EXPECT_EQ(MediaInfo(output, "Audio;%CodecID%"), c.codecId);
  EXPECT_NEAR(MaxVolume(output), MaxVolume(source), 1.0) << "the tone is heard as loud";
  ExpectWholeMovie(source, output, 1 / kRate);
}

INSTANTIATE_TEST_SUITE_P(Sounds, EncoderSoundEndToEnd, testing::ValuesIn(kSounds),
                         [](const auto& info) { return std::string(info.param.name); });

// Loudest sample in dBFS between `from` and `to` seconds of the movie's sound.
double MaxVolumeBetween(const std::string& path, double from, double to) {
  const SRun r = Run({"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-map", "0:a:0", "-af",
                      "atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",volumedetect",
                      "-f", "null", "-"});
  const std::size_t at = r.err.find("max_volume:");
  return at == std::string::npos ? 1000 : std::strtod(r.err.c_str() + at + 11, nullptr);
}

// Sound that starts after the pictures keeps its place: the source hands both streams over
// from the start, the sound's gap as silence, and the movie has the tone where the file has it.
TEST(EncoderEndToEnd, LateSoundKeepsItsPlace) {
  const std::string source = LateSound();
  const std::string output = Convert(source, "late", {"--audio-format", "sowt"});
  ASSERT_FALSE(output.empty());
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;
  const SPacketSpan from = PacketSpan(source, "a:0"), to = PacketSpan(output, "a:0");
  ASSERT_GT(from.start, 0.3);
  EXPECT_NEAR(to.end, from.end, 2048.0 / 44100);
  EXPECT_LT(MaxVolumeBetween(output, 0, from.start - 0.02), -90.0) << "silence before";
  EXPECT_GT(MaxVolumeBetween(output, from.start + 0.05, to.end), -30.0) << "the tone after";
}

// Real-world files: the defaults (H.264, AAC) on a movie whose sound comes first, and our own
// codec with IMA sound on a transport stream of non-square pixels (391x300 upright).
TEST(EncoderEndToEnd, SharedMediaWithTheDefaultsAndWithOurOwnCodec) {
  struct SCase {
    const char* file;
    std::vector<std::string> options;
    const char* video;
    const char* audio;
    int width, height;
  };
  const SCase cases[] = {
      {"mov_h264_aac_640x428.mov", {}, "h264", "aac", 640, 428},
      {"ts_h264_aac_388x300_sar237-235.ts",
       {"--video-codec", "rpza", "--audio-format", "ima4"},
       "rpza",
       "adpcm_ima_qt",
       391,
       300},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = Shared(c.file);
    const std::string output = Convert(source, fs::path(c.file).stem().string(), c.options);
    ASSERT_FALSE(output.empty());
    const SStreams out = ReadStreams(output);
    ASSERT_GE(out.video, 0);
    ASSERT_GE(out.audio, 0);
    EXPECT_EQ(out.Stream(out.video, "codec_name"), c.video);
    EXPECT_EQ(out.Stream(out.audio, "codec_name"), c.audio);
    EXPECT_EQ(out.StreamNumber(out.video, "width"), c.width);
    EXPECT_EQ(out.StreamNumber(out.video, "height"), c.height);
    EXPECT_FALSE(MediaInfo(output, "Video;%Format%").empty());
    const std::string rate = out.Stream(out.video, "r_frame_rate");
    const double perSecond =
        std::atof(rate.c_str()) / std::max(1.0, std::atof(rate.substr(rate.find('/') + 1).c_str()));
    ExpectWholeMovie(source, output, perSecond > 0 ? 1 / perSecond : 0.05);
  }
}

}  // namespace
