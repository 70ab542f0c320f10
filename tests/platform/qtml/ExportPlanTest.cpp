// What the movie export components decide before they encode: frame rates as fractions,
// rates reduced to a device's, and the operating point a picture is written at.

#include "export/ExportPlan.h"
#include "qtml/QTSound.h"

#include <gtest/gtest.h>

using namespace qtml;

namespace {

// Nearby decimals must land on one fraction: 23.976 and 23.98 both give 24000/1001. 29.95 is far
// enough from 30000/1001 to stay itself, 599/20. Zero and negative rates give 0/1, so the
// denominator is never zero.
TEST(ExportPlan, RatesBecomeTheFractionsTheyStandFor) {
  // As a source hands them over: rounded to hundredths, or as 16.16.
  const struct {
    double fps;
    SFrameRate rate;
  } cases[] = {
      {29.97, {30000, 1001}},
      {0x1DF851 / 65536.0, {30000, 1001}},
      {23.976, {24000, 1001}},
      {23.98, {24000, 1001}},
      {59.94, {60000, 1001}},
      {14.99, {15000, 1001}},  // 29.97 halved, then rounded
      {25.0, {25, 1}},
      {24.999, {25, 1}},
      {12.5, {25, 2}},
      {29.95, {599, 20}},
      {0, {0, 1}},
      {-5, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameRateFromDouble(c.fps), c.rate) << c.fps;
}

// Whole divisions come first: 50 under a limit of 30 is halved to 25, and 120 is quartered to 30.
// Where halving would lose too much, the limit itself is the answer: 31 gives 30 rather than 15.5,
// and 30000/1001 under 24 gives 24. A rate already at the limit is left as it is.
TEST(ExportPlan, RatesAboveTheDevicesAreReduced) {
  const struct {
    SFrameRate in;
    // The limit is a double while the rates are fractions, so the last row checks that 30000.0 /
    // 1001 comes back as exactly 30000/1001.
    double max;
    SFrameRate out;
  } cases[] = {
      {{60, 1}, 30, {30, 1}},
      {{60000, 1001}, 30, {30000, 1001}},
      {{50, 1}, 30, {25, 1}},
      {{120, 1}, 30, {30, 1}},
      {{48, 1}, 30, {24, 1}},
      {{31, 1}, 30, {30, 1}},
      {{30, 1}, 30, {30, 1}},
      {{30000, 1001}, 24, {24, 1}},
      {{30, 1}, 30000.0 / 1001, {30000, 1001}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReduceFrameRate(c.in, c.max), c.out) << c.in.num << "/" << c.in.den;
}

struct SPlanCase {
  const char* name;
  // A function, not a profile, so the table holds only its address and the profile is fetched when
  // the test runs.
  const SExportProfile& (*profile)();
  SVideoRequest request;
  CodecType codec;
  std::uint16_t width;
  std::uint16_t height;
  SFrameRate rate;
  // Read it together with the codec: 30 appears for both H.264 and H.263 rows, the MPEG-4 rows use
  // 3 to 5, and the movie profile's rows expect 0.
  int level;
  std::int32_t bitRate;
  // The rate control's: at most 1.5 x the bit rate and a buffer that keeps any second within
  // twice it, both within the device's cap and the level.
  std::int32_t maxBitRate;
  // In each row maxBitRate and bufferBits add up to twice bitRate: 1000000 gives 1500000 + 500000,
  // while 768000, held at its cap, gives 768000 + 768000.
  std::int32_t bufferBits;
};

// The sign of bits picks the mode. The default -1 sets deviceRate and leaves the choice to the
// profile; 0 clears deviceRate and names no rate, as in MovieByQualityWithoutARate; a positive
// value is the rate asked for. A codec of 0 likewise names none.
SVideoRequest Request(std::uint16_t w, std::uint16_t h, double rate, std::int64_t bits = -1,
                      CodecType codec = 0) {
  SVideoRequest r;
  r.width = w;
  r.height = h;
  r.rate = rate;
  r.codec = codec;
  r.deviceRate = bits < 0;
  r.bitRate = bits < 0 ? 0 : bits;
  return r;
}

// Sizes keep their aspect when reduced: 1920x1080 becomes 640x360 for the iPod, and 640x480
// becomes 352x264 for 3GPP. The level can follow the bit rate as well as the size: 320x240 at 25
// is level 13 with the device's rate, but level 30 once 1000000 is asked, since level 13 stops at
// 768000. A codec that cannot take the size may be replaced, as H.263 at 640x480 is in the movie
// profile.
const SPlanCase kPlans[] = {
    {"IpodVga",
     ProfileIPod,
     Request(640, 480, 29.97),
     kH264CodecType,
     640,
     480,
     {30000, 1001},
     30,
     1500000,
     1500000,
     1500000},
    {"IpodQvgaAtTheSmallLevel",
     ProfileIPod,
     Request(320, 240, 25),
     kH264CodecType,
     320,
     240,
     {25, 1},
     13,
     768000,
     768000,
     768000},
    {"IpodQvgaAskedMoreThanItsLevel",
     ProfileIPod,
     Request(320, 240, 25, 1000000),
     kH264CodecType,
     320,
     240,
     {25, 1},
     30,
     1000000,
     1500000,
     500000},
    {"IpodAskedTooMuch",
     ProfileIPod,
     Request(640, 480, 25, 9000000),
     kH264CodecType,
     640,
     480,
     {25, 1},
     30,
     1500000,
     1500000,
     1500000},
    {"IpodHdScaledWithItsAspect",
     ProfileIPod,
     Request(1920, 1080, 29.97),
     kH264CodecType,
     640,
     360,
     {30000, 1001},
     30,
     1500000,
     1500000,
     1500000},
    {"IpodSixtyHalvedAtTheSmallLevel",
     ProfileIPod,
     Request(320, 240, 59.94),
     kH264CodecType,
     320,
     240,
     {30000, 1001},
     13,
     768000,
     768000,
     768000},
    {"IpodOddSidesMadeEven",
     ProfileIPod,
     Request(321, 241, 25),
     kH264CodecType,
     320,
     240,
     {25, 1},
     30,
     1500000,
     1500000,
     1500000},
    {"AppleTv720At24",
     ProfileAppleTV,
     Request(1280, 720, 23.976),
     kH264CodecType,
     1280,
     720,
     {24000, 1001},
     31,
     5000000,
     5000000,
     5000000},
    {"AppleTv720At2997GoesTo540",
     ProfileAppleTV,
     Request(1280, 720, 29.97),
     kH264CodecType,
     960,
     540,
     {30000, 1001},
     31,
     5000000,
     5000000,
     5000000},
    {"AppleTv1080At25",
     ProfileAppleTV,
     Request(1920, 1080, 25),
     kH264CodecType,
     960,
     540,
     {25, 1},
     31,
     5000000,
     5000000,
     5000000},
    {"AppleTv1080At60",
     ProfileAppleTV,
     Request(1920, 1080, 60),
     kH264CodecType,
     960,
     540,
     {30, 1},
     31,
     5000000,
     5000000,
     5000000},
    {"ThreeGpQcifIsH263",
     Profile3GPP,
     Request(176, 144, 15),
     kH263CodecType,
     176,
     144,
     {15, 1},
     45,
     128000,
     128000,
     128000},
    {"ThreeGpCifAt30IsH263Level30",
     Profile3GPP,
     Request(352, 288, 29.97),
     kH263CodecType,
     352,
     288,
     {30000, 1001},
     30,
     384000,
     384000,
     384000},
    {"ThreeGpVgaIsMpeg4AtCif",
     Profile3GPP,
     Request(640, 480, 25),
     kMPEG4VisualCodecType,
     352,
     264,
     {25, 1},
     3,
     384000,
     384000,
     384000},
    {"Mp4VgaAtItsLevel",
     ProfileMP4,
     Request(640, 480, 25, 1000000),
     kMPEG4VisualCodecType,
     640,
     480,
     {25, 1},
     4,
     1000000,
     1500000,
     500000},
    {"Mp4Pal",
     ProfileMP4,
     Request(720, 576, 25, 2500000),
     kMPEG4VisualCodecType,
     720,
     576,
     {25, 1},
     5,
     2500000,
     3750000,
     1250000},
    {"Mp4H264WhenAsked",
     ProfileMP4,
     Request(1920, 1080, 25, 8000000, kH264CodecType),
     kH264CodecType,
     1920,
     1080,
     {25, 1},
     40,
     8000000,
     12000000,
     4000000},
    {"MovieByQualityWithoutARate",
     ProfileMovie,
     Request(640, 480, 25, 0),
     kH264CodecType,
     640,
     480,
     {25, 1},
     0,
     0,
     0,
     0},
    {"MovieH263AtAnotherSizeIsTheDefault",
     ProfileMovie,
     Request(640, 480, 25, -1, kH263CodecType),
     kH264CodecType,
     640,
     480,
     {25, 1},
     0,
     0,
     0,
     0},
};

class ExportPlanCases : public ::testing::TestWithParam<SPlanCase> {};

TEST_P(ExportPlanCases, PicksWhatTheDeviceTakes) {
  const SPlanCase& c = GetParam();
  SVideoPlan plan;
  // A failed plan has no fields worth comparing, so this one stops the case; the checks after it
  // go on, and one run shows each field that differs.
  ASSERT_EQ(PlanVideo(c.profile(), c.request, plan), noErr);
  EXPECT_EQ(plan.codec, c.codec);
  EXPECT_EQ(plan.width, c.width);
  EXPECT_EQ(plan.height, c.height);
  EXPECT_EQ(plan.rate, c.rate);
  EXPECT_EQ(plan.level, c.level);
  EXPECT_EQ(plan.bitRate, c.bitRate);
  EXPECT_EQ(plan.maxBitRate, c.maxBitRate);
  EXPECT_EQ(plan.bufferBits, c.bufferBits);
}

// The row's name becomes part of the test's name, so names in kPlans must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Profiles, ExportPlanCases, ::testing::ValuesIn(kPlans),
                         [](const auto& info) { return std::string(info.param.name); });

// Too large for the device is not an error, as the 1920x1080 rows above show, but a zero side or
// one of 20000 is. A zero rate gives paramErr, and an unknown codec is refused rather than
// replaced by the default.
TEST(ExportPlan, RefusesWhatNoCodecTakes) {
  SVideoPlan plan;
  EXPECT_EQ(PlanVideo(ProfileIPod(), Request(0, 480, 25), plan), codecSizeErr);
  EXPECT_EQ(PlanVideo(ProfileIPod(), Request(20000, 480, 25), plan), codecSizeErr);
  EXPECT_EQ(PlanVideo(ProfileIPod(), Request(640, 480, 0), plan), paramErr);
  EXPECT_EQ(PlanVideo(ProfileIPod(), Request(640, 480, 25, -1, QTFourCC("zzzz")), plan),
            noCodecErr);
}

// 44100 and 48000 are kept and the other rates here go to 48000. Six channels fold to two, and
// mono stays mono. The bit rate is held from both sides: none asked gives 128000, 64000 is raised
// to 128000 and 320000 is lowered to 160000.
TEST(ExportPlan, SoundForDevicesIsAacAtTheirRates) {
  const struct {
    std::int32_t rate;
    std::int16_t channels;
    std::int32_t bits;
    std::int32_t outRate;
    std::int16_t outChannels;
    std::int32_t outBits;
  } cases[] = {
      {44100, 2, 0, 44100, 2, 128000},    {48000, 6, 0, 48000, 2, 128000},
      {22050, 1, 0, 48000, 1, 128000},    {96000, 2, 320000, 48000, 2, 160000},
      {8000, 2, 64000, 48000, 2, 128000},
  };
  for (const auto& c : cases) {
    SSoundRequest r;
    r.rate = c.rate;
    r.channels = c.channels;
    r.bitRate = c.bits;
    SSoundPlan plan;
    ASSERT_EQ(PlanSound(ProfileIPod(), r, plan), noErr);
    EXPECT_EQ(plan.format, kMPEG4AudioFormat);
    EXPECT_EQ(plan.rate, c.outRate) << c.rate;
    EXPECT_EQ(plan.channels, c.outChannels) << c.channels;
    EXPECT_EQ(plan.bitRate, c.outBits) << c.bits;
  }
  // A request left at its defaults describes no sound, and must be refused rather than planned
  // with the device's values.
  SSoundRequest none;
  SSoundPlan plan;
  EXPECT_EQ(PlanSound(ProfileIPod(), none, plan), badFormat);
}

}  // namespace
