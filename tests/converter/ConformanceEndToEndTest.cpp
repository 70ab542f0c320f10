// `converter convert` judged as a player judges its files: the video of each device holds the
// level its own headers declare (read by this test's level reader, against its own copy of the
// published tables), the level is the one its picture, rate and bit rate need, and
// rate-controlled streams keep their peaks within twice the preset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConversionCheck.h"
#include "StreamLevels.h"
#include "appframe2/DeviceProfile.h"

namespace {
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

}  // namespace
