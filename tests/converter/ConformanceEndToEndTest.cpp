// `converter convert` judged as a player judges its files: the video of each device holds the
// level its own headers declare (read by this test's level reader, against its own copy of the
// published tables), the level is the one its picture, rate and bit rate need, rate-controlled
// streams keep their peaks within twice the preset, and the PSP's video stays under its cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ConversionCheck.h"
#include "StreamLevels.h"
#include "appframe2/DeviceProfile.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

// Noise over moving pictures at 1280x720 and 30 fps: no encoder makes it small, and one
// without a cap spends many times its rate on the first seconds.
std::string NoisyInput() {
  return Make(
      "noisy_720p30.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3,noise=alls=30:allf=t",
       "-c:v", "libx264", "-preset", "ultrafast", "-qp", "26", "-pix_fmt", "yuv420p"});
}

std::string Fast720Input() {
  return Make("720p60.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=60:duration=1",
                             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
}

std::string PhoneInput() { return Shared("mp4_phone_rot180_yuvj420p.mp4"); }

// A minute of a phone camera's pictures, over and over.
std::string MinuteInput() {
  return Make("phone_60s.mp4",
              {"-stream_loop", "-1", "-i", Shared("mp4_phone_rot180_yuvj420p.mp4"), "-t", "60",
               "-an", "-c:v", "libx264", "-preset", "veryfast", "-crf", "20"});
}

// A video stream that is not only a cover picture.
bool HasPictures(const std::string& path) {
  const CProbeValues r = ProbeValues(
      path, {"-select_streams", "v:0", "-show_entries", "stream_disposition=attached_pic"});
  auto it = r.find("streams.stream.0.disposition.attached_pic");
  return it != r.end() && it->second == "0";
}

// The one file a conversion of `source` writes into a fresh folder.
std::string Convert(const std::string& name, const std::vector<std::string>& options,
                    const std::string& source) {
  const std::string folder = NewFolder("conformance/" + name);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--output", folder, source});
  const SRun run = Converter(args);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> written = FolderEntries(folder);
  return written.size() == 1 ? folder + "/" + written[0] : std::string();
}

double PresetOf(const char* device, const char* quality) {
  const SDeviceProfile* profile = FindDeviceProfile(device);
  const std::optional<EQuality> q = ParseQuality(quality);
  return profile && q ? double(profile->RatesFor(*q).video) : 0;
}

struct SLevelCase {
  const char* name;
  const char* device;
  const char* quality;
  std::vector<std::string> options;  // besides the device and quality
  std::string (*source)();
  const char* level;  // the level the stream needs, by the published tables
};

void PrintTo(const SLevelCase& c, std::ostream* os) { *os << c.name; }

const SLevelCase kLevelCases[] = {
    // MPEG-4 Part 2 from 640x480 at 29.97 fps.
    {"PSP_low", "PSP", "low", {}, &AudioVideoInput, "3"},
    {"PSP_normal", "PSP", "normal", {}, &AudioVideoInput, "4a"},
    {"MPEG4_normal", "MPEG-4", "normal", {}, &AudioVideoInput, "4a"},
    {"MP4_high", "MP4", "high", {}, &AudioVideoInput, "4a"},
    {"QuickTime_mp4v", "QuickTime", "normal", {"--video-codec", "mp4v"}, &AudioVideoInput, "4a"},
    // A 1920x1080 phone picture comes within the profile's largest level.
    {"QuickTime_mp4v_1080", "QuickTime", "normal", {"--video-codec", "mp4v"}, &PhoneInput, "6"},
    // H.264: a movie reaches 1280x720 at 60 fps; the noise is what a cap is for.
    {"MOV_noise_high", "MOV", "high", {}, &NoisyInput, "3.1"},
    {"MOV_720p60_high", "MOV", "high", {}, &Fast720Input, "3.2"},
    {"QuickTime_noise_high", "QuickTime", "high", {}, &NoisyInput, "3.1"},
};

class DeclaredLevels : public testing::TestWithParam<SLevelCase> {};

TEST_P(DeclaredLevels, TheStreamNeedsTheLevelItDeclaresAndHoldsIt) {
  const SLevelCase& c = GetParam();
  std::vector<std::string> options = {"--device", c.device, "--quality", c.quality};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const std::string output = Convert(c.name, options, c.source());
  ASSERT_FALSE(output.empty());
  const SVideoStream stream = ReadVideoStream(output);
  ASSERT_FALSE(stream.packets.empty());
  const SLevelLimits* declared = DeclaredLevel(stream);
  ASSERT_NE(declared, nullptr) << "profile and level " << stream.profile << " " << stream.levelCode;
  const double preset = PresetOf(c.device, c.quality);
  const SLevelLimits* needed = LowestLevel(stream, preset);
  ASSERT_NE(needed, nullptr);
  EXPECT_STREQ(needed->name, c.level);
  EXPECT_STREQ(declared->name, needed->name);
  for (const std::string& broken : LevelViolations(stream, *declared)) ADD_FAILURE() << broken;
  // Any second of a rate-controlled stream within twice the preset.
  EXPECT_LE(stream.PeakSecond(), 2 * preset) << "bits in one second";
}

INSTANTIATE_TEST_SUITE_P(Devices, DeclaredLevels, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Codecs whose encoders hold no data rate of their own meet the one asked for within 1.2 x over
// the file where they can come down to it; where they cannot, the file is what they make at
// their coarsest and the run says so. From 640x480 pictures at 29.97 fps.
TEST(QuickTimeDataRate, PerFrameQualityMeetsTheRateOrSaysItCannot) {
  struct SCase {
    const char* codec;
    const char* quality;
    bool reachable;
  } cases[] = {
      {"SVQ1", "low", true},     // 1 Mbit/s: its own rate control made 3.2 Mbit/s of any
      {"jpeg", "normal", true},  // 2.5 Mbit/s
      {"cvid", "normal", true},
      {"jpeg", "low", false},  // 1 Mbit/s is below what it makes of these pictures
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.quality);
    const std::string folder = NewFolder(std::string("rate/") + c.codec + c.quality);
    const SRun run = Converter({"--device", "QuickTime", "--video-codec", c.codec, "--quality",
                                c.quality, "--output", folder, AudioVideoInput()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> written = FolderEntries(folder);
    ASSERT_EQ(written.size(), 1u);
    const SVideoStream stream = ReadVideoStream(folder + "/" + written[0]);
    const double asked = PresetOf("QuickTime", c.quality);
    const bool said = run.out.find("more than the " + std::to_string(int(asked / 1000)) +
                                   " kbit/s asked for: the '" + c.codec +
                                   "' compressor makes no less") != std::string::npos;
    if (c.reachable) {
      EXPECT_LE(stream.AverageBitRate(), 1.2 * asked);
      EXPECT_FALSE(said) << run.out;
    } else {
      EXPECT_GT(stream.AverageBitRate(), 1.2 * asked);
      EXPECT_TRUE(said) << run.out;
    }
  }
}

// Each track's language from the source to the file on every device, as ffprobe and exiftool
// read it: a Matroska source tags its pictures "fre" (the bibliographic form) and its sound
// "eng"; MPEG-4 files carry "fra". The MOV device's muxer writes the old Macintosh codes where
// they exist, which exiftool shows as "fr" and, for English, code 0, not at all. An untagged
// track stays undetermined, even in a movie.
TEST(TrackLanguage, EveryDeviceKeepsEachTracksLanguage) {
  const std::string tagged =
      Make("languages.mkv", {"-f",
                             "lavfi",
                             "-i",
                             "testsrc2=size=320x240:rate=25:duration=1",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=440:sample_rate=44100:duration=1",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "veryfast",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-metadata:s:v:0",
                             "language=fre",
                             "-metadata:s:a:0",
                             "language=eng"});
  for (const SDeviceProfile& device : DeviceProfiles()) {
    SCOPED_TRACE(device.name);
    const std::string output =
        Convert("language/" + device.name, {"--device", device.name}, tagged);
    ASSERT_FALSE(output.empty());
    const CProbeValues probe =
        ProbeValues(output, {"-show_entries", "stream=codec_type:stream_tags=language"});
    const SStreams streams = ReadStreams(output);
    ASSERT_GE(streams.video, 0);
    ASSERT_GE(streams.audio, 0);
    auto language = [&](int index) {
      auto it = probe.find("streams.stream." + std::to_string(index) + ".tags.language");
      return it == probe.end() ? std::string() : it->second;
    };
    EXPECT_EQ(language(streams.video), "fra");
    EXPECT_EQ(language(streams.audio), "eng");
    const std::map<std::string, std::string> exif = ExifTags(output, "Track1");
    const std::map<std::string, std::string> exif2 = ExifTags(output, "Track2");
    auto media = [](const std::map<std::string, std::string>& tags) {
      auto it = tags.find("MediaLanguageCode");
      return it == tags.end() ? std::string() : it->second;
    };
    // The video is the first track on every device.
    const bool macCodes = device.name == "MOV";
    EXPECT_EQ(media(exif) + " " + media(exif2), macCodes ? "fr " : "fra eng");
  }
  const std::string untagged =
      Convert("language/untagged", {"--device", "QuickTime"}, AudioVideoInput());
  ASSERT_FALSE(untagged.empty());
  const CProbeValues probe = ProbeValues(untagged, {"-show_entries", "stream_tags=language"});
  for (const auto& [key, value] : probe) EXPECT_EQ(value, "und") << key;
}

// The player refuses video above 768 kbit/s: no PSP file's video averages above it, whatever
// the source, at the quality that asks the most (a 768 kbit/s preset made the 9 s transport
// stream 783 kbit/s).
TEST(PspVideoRate, UnderThePlayersCapOnTheSharedMediaAndAMinute) {
  std::vector<std::string> sources = {MinuteInput()};
  for (const auto& entry : fs::directory_iterator(Shared("")))
    if (entry.is_regular_file() && HasPictures(entry.path().string()))
      sources.push_back(entry.path().string());
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string output = Convert("psp/" + fs::path(source).stem().string(),
                                       {"--device", "PSP", "--quality", "high"}, source);
    if (output.empty()) continue;
    const SVideoStream stream = ReadVideoStream(output);
    ASSERT_FALSE(stream.packets.empty());
    // A file shorter than a second carries at most a second's worth.
    const double seconds = stream.Seconds();
    EXPECT_LT(stream.AverageBitRate() * seconds / std::max(seconds, 1.0), 768000);
  }
}

}  // namespace
