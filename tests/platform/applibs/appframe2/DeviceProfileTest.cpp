/*
 * Pins down the table of output devices and the conversion items built from it. A profile found by
 * name gives rates by quality, fits a source's picture to its limits and packs settings for its
 * export filter; DeviceTaskItem gathers these into the item a conversion task runs. The QuickTime
 * encoder profile also takes a codec, whose own rule for sides and size is applied along with the
 * device's. Most checks compare plain values with expected ones, but the last test starts
 * QuickTime itself, and must do so before it opens a component.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "appframe2/DeviceProfile.h"
#include "appframe2/EncoderChoice.h"
#include "appframe2/OutputPlan.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "graphengine2/DxTask.h"
#include "qtml/QTCodecTable.h"
#include "qtml/QuickTime.h"
#include "quicktime/QuickTimeInterfaces.h"

namespace {

constexpr double kFilm = 24000.0 / 1001.0;
constexpr double kNtsc = 30000.0 / 1001.0;

TEST(DeviceProfile, PspPresetsStayWithinWhatThePlayerAccepts) {
  // Asked for in lower case although the table test below uses "PSP": the lookup ignores case.
  const SDeviceProfile* psp = FindDeviceProfile("psp");
  ASSERT_NE(psp, nullptr);
  EXPECT_EQ(psp->exportFilter, CLSID_ffPspExportFilter);
  EXPECT_EQ(psp->RatesFor(EQuality::Normal).audio, 128000u);
  // The rate control overshoots what it aims at: every preset aims below the player's cap.
  for (EQuality q : {EQuality::Low, EQuality::Normal, EQuality::High})
    EXPECT_LT(psp->RatesFor(q).video, 768000u);
  // A word that names no preset gives an empty optional, not a default quality, so a caller can
  // tell a mistyped word from a choice.
  EXPECT_FALSE(ParseQuality("medium").has_value());
  // Empty means that this filter gets no settings block; its rates travel as the item's plain bit
  // rate numbers.
  EXPECT_TRUE(psp->ExportSettings(EQuality::Normal).empty());
}

TEST(DeviceProfile, EveryDeviceItsFilterAndExtension) {
  struct SCase {
    const char* name;
    CLSID filter;
    const char* extension;
  };
  const SCase cases[] = {
      {"PSP", CLSID_ffPspExportFilter, ".mp4"},
      {"iPod", CLSID_QuickTimeIpodExportFilter, ".m4v"},
      {"iPhone", CLSID_QuickTimeIphoneExportFilter, ".m4v"},
      {"Apple TV", CLSID_QuickTimeAppleTvExportFilter, ".m4v"},
      {"3GP", CLSID_QuickTime3gpExportFilter, ".3gp"},
      {"MP4", CLSID_QuickTimeMp4ExportFilter, ".mp4"},
      {"MOV", CLSID_QuickTimeMovExportFilter, ".mov"},
      {"QuickTime", CLSID_QuickTimeEncoderFilter, ".mov"},
      {"MPEG-4", CLSID_ffMpeg4ExportFilter, ".mp4"},
  };
  // The sizes must match as well as the names, so a device added to the table without a row here
  // fails instead of going unchecked.
  ASSERT_EQ(DeviceProfiles().size(), std::size(cases));
  for (const SCase& c : cases) {
    const SDeviceProfile* device = FindDeviceProfile(c.name);
    ASSERT_NE(device, nullptr) << c.name;
    EXPECT_EQ(device->exportFilter, c.filter) << c.name;
    EXPECT_EQ(device->extension, c.extension) << c.name;
    EXPECT_FALSE(device->description.empty()) << c.name;
    // Three presets, three bit rates.
    EXPECT_LT(device->low.video, device->normal.video) << c.name;
    // Normal and high may share a rate, as on a device whose limit is reached at normal already;
    // low has to be strictly below normal.
    EXPECT_LE(device->normal.video, device->high.video) << c.name;
  }
}

// What the device panel shows: an exact picture, a limit, and the sound a device keeps as the
// source has it.
TEST(DeviceProfile, PanelTextsSayWhatTheDeviceWrites) {
  const struct {
    const char* name;
    const char* picture;
    const char* sound;
  } cases[] = {
      {"PSP", "320x240, 29.97 fps", "48.0 kHz, stereo"},
      {"MOV", "up to 1280x720, 60.00 fps", "48.0 kHz, stereo"},
      {"QuickTime", "up to 4092x4092, 120.00 fps", "the source's rate and channels"},
  };
  for (const auto& c : cases) {
    const SDeviceProfile* device = FindDeviceProfile(c.name);
    ASSERT_NE(device, nullptr) << c.name;
    EXPECT_EQ(device->PictureText(), c.picture);
    EXPECT_EQ(device->SoundText(), c.sound);
  }
}

// The source's shape and rate are kept within what the device takes.
struct SPictureCase {
  // One source picture and the picture expected for it: device, width, height and rate go in, the
  // want fields are compared with what comes out. A rate of 0 going in stands for a source whose
  // rate is not known.
  const char* device;
  int width;
  int height;
  double rate;
  int wantWidth;
  int wantHeight;
  double wantRate;
};

class DevicePictureTest : public testing::TestWithParam<SPictureCase> {};

TEST_P(DevicePictureTest, ChoosesWithinTheDevicesLimits) {
  const SPictureCase& c = GetParam();
  const SDeviceProfile* device = FindDeviceProfile(c.device);
  ASSERT_NE(device, nullptr);
  const SPictureChoice got = device->ChoosePicture(c.width, c.height, c.rate);
  EXPECT_EQ(got.width, c.wantWidth);
  EXPECT_EQ(got.height, c.wantHeight);
  // Rates are quotients such as 30000/1001, possibly halved, so they are compared with a tiny
  // tolerance; sides are whole numbers and must match exactly.
  EXPECT_NEAR(got.frameRate, c.wantRate, 1e-9);
}

// Shape is kept by one scale for both sides: 1080x1920 on the iPod is held by its height, 480/1920
// = 1/4, which gives 270x480. A side that comes out fractional goes to an even number: 854x480 at
// 640 wide is 359.7 high, so 360. A rate above the limit is halved, not clamped, so 50 becomes 25
// and not 30. On the Apple TV the size depends on the rate: film rate gets 1280x720, 29.97 only
// 960x540. The PSP has one fixed picture, so even 25 is raised to 29.97.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePictureTest,
    testing::Values(SPictureCase{"iPod", 1920, 1080, kNtsc, 640, 360, kNtsc},
                    SPictureCase{"iPod", 640, 428, 30, 640, 428, 30},
                    SPictureCase{"iPod", 321, 241, 25, 320, 240, 25},    // odd sides made even
                    SPictureCase{"iPod", 1080, 1920, 30, 270, 480, 30},  // upright phone video
                    SPictureCase{"iPod", 640, 480, 60, 640, 480, 30},
                    SPictureCase{"iPod", 640, 480, 50, 640, 480, 25},
                    SPictureCase{"iPod", 640, 480, kFilm, 640, 480, kFilm},
                    SPictureCase{"iPod", 640, 480, 0, 640, 480, 30},  // rate unknown
                    SPictureCase{"Apple TV", 1920, 1080, kFilm, 1280, 720, kFilm},
                    SPictureCase{"Apple TV", 1920, 1080, kNtsc, 960, 540, kNtsc},
                    SPictureCase{"Apple TV", 1920, 1080, 60, 960, 540, 30},
                    SPictureCase{"3GP", 1280, 720, 30, 176, 144, 15},  // H.263: its size only
                    SPictureCase{"3GP", 1280, 720, 25, 176, 144, 12.5},
                    SPictureCase{"3GP", 1280, 720, kNtsc, 176, 144, kNtsc / 2},
                    SPictureCase{"PSP", 1280, 720, 25, 320, 240, kNtsc},
                    SPictureCase{"MOV", 3840, 2160, 60, 1280, 720, 60},
                    SPictureCase{"MP4", 854, 480, 30, 640, 360, 30}));

TEST(DeviceProfile, ItemCarriesThePresetAndThePictureChoice) {
  const SDeviceProfile* ipod = FindDeviceProfile("iPod");
  const SDxTaskItem item = DeviceTaskItem("in.mp4", "out.m4v", *ipod, EQuality::High, false, {});
  EXPECT_EQ(item.exportFilter, CLSID_QuickTimeIpodExportFilter);
  EXPECT_EQ(item.videoBitRate, 1500000u);
  EXPECT_EQ(item.audioBitRate, 160000u);
  EXPECT_EQ(item.quality, 100);
  // The picture is chosen through a callback because the source's size and rate are known only
  // once the file is opened; an empty one means there is nothing to choose.
  ASSERT_TRUE(item.choosePicture);
  int w = 0, h = 0;
  double rate = 0;
  item.choosePicture(1280, 720, 60, w, h, rate);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  EXPECT_EQ(rate, 30);
  // The variable still holds 30 from the call before, so the 0 checked next was really written by
  // this call. ChoosePicture itself returns the film rate here; the callback turns an unchanged
  // rate into 0.
  item.choosePicture(1280, 720, kFilm, w, h, rate);
  EXPECT_EQ(rate, 0) << "a rate the device takes goes on exactly as the file has it";
  EXPECT_TRUE(item.needsVideo);
  EXPECT_FALSE(item.silentAudio);
  EXPECT_EQ(item.exportSettings, ipod->ExportSettings(EQuality::High));
  EXPECT_FALSE(
      DeviceTaskItem("a", "b", *FindDeviceProfile("PSP"), EQuality::Low, false, {}).choosePicture)
      << "the PSP's picture is one size at one rate";
  // An item that needs video is refused when its source has none. A MOV may hold sound alone, so
  // it must not ask for video as the iPod does.
  EXPECT_FALSE(
      DeviceTaskItem("a", "b", *FindDeviceProfile("MOV"), EQuality::Low, false, {}).needsVideo);
}

// The QuickTime encoder keeps the source's picture in the sides its codec takes: any for the
// intra codecs, even for 4:2:0 ones, multiples of four, or H.263's nearest size; MPEG-4 within
// what its profile's largest level takes.
TEST(DeviceProfile, EncoderPicturesTakeTheSidesTheirCodecTakes) {
  const SDeviceProfile* quickTime = FindDeviceProfile("QuickTime");
  ASSERT_NE(quickTime, nullptr);
  EXPECT_TRUE(quickTime->encoder);
  struct SCase {
    const char* codec;
    int width;
    int height;
    double rate;
    int wantWidth;
    int wantHeight;
    double wantRate;
  };
  // Two limits meet here, the device's 4092 a side at 120 fps and the codec's own. 5000x3000 for
  // avc1 is scaled to 4092 wide, which makes 2455.2 high and so 2456 as the nearest even number.
  // For mp4v the same source is held by a height of 720, giving 1200x720, and its rate falls from
  // 240 to 30. H.263 has fixed sizes, so a small picture may grow: 320x240 becomes 352x288.
  const SCase cases[] = {
      {"avc1", 391, 300, 25, 390, 300, 25},     {"rpza", 391, 301, 25, 391, 301, 25},
      {"png", 33, 17, kNtsc, 33, 17, kNtsc},    {"cvid", 391, 301, 15, 388, 300, 15},
      {"SVQ1", 322, 242, 30, 320, 240, 30},     {"h263", 640, 428, 25, 704, 576, 25},
      {"h263", 320, 240, 25, 352, 288, 25},     {"h263", 160, 120, 25, 176, 144, 25},
      {"h263", 96, 64, 25, 128, 96, 25},        {"avc1", 5000, 3000, 240, 4092, 2456, 120},
      {"mp4v", 5000, 3000, 240, 1200, 720, 30}, {"mp4v", 640, 480, 60, 640, 480, 30},
      {"jpeg", 641, 481, 60, 640, 480, 60},
  };
  for (const SCase& c : cases) {
    const SEncoderCodec* codec = FindEncoderCodec(c.codec);
    ASSERT_NE(codec, nullptr) << c.codec;
    const SPictureChoice got =
        quickTime->ChoosePicture(c.width, c.height, c.rate, codec->sides, codec->largest);
    EXPECT_EQ(got.width, c.wantWidth) << c.codec << " " << c.width;
    EXPECT_EQ(got.height, c.wantHeight) << c.codec << " " << c.height;
    EXPECT_NEAR(got.frameRate, c.wantRate, 1e-9) << c.codec;
  }
}

// The choice list is the QuickTime layer's codec table, row for row, and a picture chosen for
// a codec is one that the row's rule takes.
TEST(DeviceProfile, EncoderCodecsAreTheLayersCodecTable) {
  const SDeviceProfile* quickTime = FindDeviceProfile("QuickTime");
  ASSERT_NE(quickTime, nullptr);
  const std::vector<SEncoderCodec>& codecs = EncoderCodecs();
  // Has to stop the test when it fails, since the loop reads both tables with one index.
  ASSERT_EQ(codecs.size(), std::size(kQTCodecs));
  for (size_t i = 0; i < codecs.size(); ++i) {
    const SQTCodec& row = kQTCodecs[i];
    const SEncoderCodec& codec = codecs[i];
    SCOPED_TRACE(codec.name);
    EXPECT_EQ(codec.type, row.type);
    std::string code = codec.name;
    // A type code is always four characters, the first in the highest byte, so a short name is
    // padded with spaces before it is packed: "png" becomes "png " and then 0x706E6720.
    code.resize(4, ' ');
    EXPECT_EQ(DWORD(BYTE(code[0])) << 24 | DWORD(BYTE(code[1])) << 16 | DWORD(BYTE(code[2])) << 8 |
                  BYTE(code[3]),
              row.type)
        << "the code, its spaces left off";
    // Addresses are compared, not contents: both lookups must return the entry inside the shared
    // list. A name or type listed twice would fail here too, because the lookup could give only
    // one of the two.
    EXPECT_EQ(FindEncoderCodec(codec.name), &codec);
    EXPECT_EQ(EncoderCodecOf(row.type), &codec);
    EXPECT_EQ(codec.temporal, row.temporal);
    EXPECT_STREQ(codec.what, row.what);

    // 391x301 tells the four rules apart: both sides are odd and 391 is no multiple of four, so
    // each rule gives a different width. It is also small enough that no size limit interferes.
    const SPictureChoice got = quickTime->ChoosePicture(391, 301, 25, codec.sides);
    switch (row.sides) {
      case EQTCodecSides::any:
        EXPECT_EQ(got.width, 391);
        EXPECT_EQ(got.height, 301);
        break;
      case EQTCodecSides::even:
        EXPECT_EQ(got.width, 390);
        EXPECT_EQ(got.height, 300);
        break;
      case EQTCodecSides::multipleOf4:
        // Rounded down: 392 is nearer to 391, but would make the picture larger than its source.
        EXPECT_EQ(got.width, 388);
        EXPECT_EQ(got.height, 300);
        break;
      case EQTCodecSides::h263Sizes:
        EXPECT_EQ(got.width, 352);
        EXPECT_EQ(got.height, 288);
        break;
    }
  }
}

TEST(DeviceProfile, EncoderItemCarriesTheCodecsChosenOrTheDefaults) {
  const SDeviceProfile* quickTime = FindDeviceProfile("QuickTime");
  // With no choice handed over, the item must still name a codec for picture and sound, as the
  // encoder filter serves many and the profile alone does not settle which.
  const SDxTaskItem plain =
      DeviceTaskItem("in.mp4", "out.mov", *quickTime, EQuality::Normal, false, {});
  EXPECT_EQ(plain.exportFilter, CLSID_QuickTimeEncoderFilter);
  EXPECT_EQ(plain.videoCodec, QTFourCC("avc1"));
  EXPECT_EQ(plain.audioFormat, QTFourCC("mp4a"));
  EXPECT_EQ(plain.keyFrameRate, 30);
  EXPECT_EQ(plain.audioRate, 0) << "the source's own";
  EXPECT_FALSE(plain.needsVideo);
  EXPECT_TRUE(plain.exportSettings.empty());
  const SEncoderChoice choice{QTFourCC("rpza"), QTFourCC("ima4"), 0};
  const SDxTaskItem chosen =
      DeviceTaskItem("in.mp4", "out.mov", *quickTime, EQuality::High, false, {}, &choice);
  EXPECT_EQ(chosen.videoCodec, QTFourCC("rpza"));
  EXPECT_EQ(chosen.audioFormat, QTFourCC("ima4"));
  EXPECT_EQ(chosen.keyFrameRate, 0);
  EXPECT_EQ(chosen.quality, 100);
  int w = 0, h = 0;
  double rate = 0;
  ASSERT_TRUE(chosen.choosePicture);
  // The callback has to follow the chosen codec's rule for sides; under the default avc1 the same
  // source would give 390x300.
  chosen.choosePicture(391, 301, 25, w, h, rate);
  EXPECT_EQ(w, 391) << "rpza takes any width";
  EXPECT_EQ(h, 301);
  // Other devices carry no codecs, whatever is handed over.
  const SDxTaskItem mov = DeviceTaskItem("in.mp4", "out.mov", *FindDeviceProfile("MOV"),
                                         EQuality::Normal, false, {}, &choice);
  // No codec is 0, while no key frame setting is -1, because 0 is itself a value that an encoder
  // item can carry, as the rpza item above does.
  EXPECT_EQ(mov.videoCodec, 0u);
  EXPECT_EQ(mov.keyFrameRate, -1);
}

// The settings a QuickTime device's filter gets are what its movie export component takes:
// handed to the component and read back, they carry the preset's rates.
TEST(DeviceProfile, ExportSettingsAreTakenByTheComponent) {
  // On Windows the QuickTime media layer has to be up before any other QuickTime call, and
  // EnterMovies before the movie toolbox is used; the end of the test undoes them in reverse
  // order.
  ASSERT_EQ(InitializeQTML(0), noErr);
  ASSERT_EQ(EnterMovies(), noErr);
  struct SCase {
    const char* device;
    OSType subtype;
  };
  for (const SCase c : {SCase{"iPod", kQTFileTypeM4V}, SCase{"Apple TV", kQTFileTypeM4VH},
                        SCase{"MOV", kQTFileTypeMovie}, SCase{"3GP", kQTFileType3GPP}}) {
    SCOPED_TRACE(c.device);
    const SDeviceProfile* device = FindDeviceProfile(c.device);
    for (EQuality q : {EQuality::Low, EQuality::Normal, EQuality::High}) {
      const std::vector<BYTE> bytes = device->ExportSettings(q);
      ASSERT_FALSE(bytes.empty());
      // Only type and subtype select the component: a manufacturer of 0 matches any, and a flags
      // mask of 0 leaves the flags out of the comparison. The subtype is the file type the device
      // writes.
      ComponentDescription d{MovieExportType, c.subtype, 0, 0, 0};
      ComponentInstance component = OpenComponent(FindNextComponent(nullptr, &d));
      ASSERT_NE(component, nullptr);
      // An atom container is a handle, and its length is the handle's size, so the block must be
      // exactly as long as the bytes. The handle points to a pointer, hence the copy goes to *h.
      Handle h = NewHandle(Size(bytes.size()));
      std::memcpy(*h, bytes.data(), bytes.size());
      EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(component, h), noErr);
      DisposeHandle(h);
      // What standard compression reads from the component's settings.
      QTAtomContainer settings = nullptr;
      // The component makes a new container and the caller owns it, so it is disposed of below,
      // apart from the handle passed in.
      ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(component, &settings), noErr);
      ComponentInstance sc =
          OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
      ASSERT_EQ(SCSetSettingsFromAtomContainer(sc, settings), noErr);
      SCDataRateSettings drat{};
      ASSERT_EQ(SCGetInfo(sc, scDataRateSettingsType, &drat), noErr);
      // Presets count bits per second and standard compression counts bytes: the iPod's high
      // preset of 1500000 has to read back as 187500.
      EXPECT_EQ(drat.dataRate, std::int32_t(device->RatesFor(q).video / 8));
      CloseComponent(sc);
      QTDisposeAtomContainer(settings);
      CloseComponent(component);
    }
  }
  ExitMovies();
  TerminateQTML();
}

}  // namespace
