// The standard image compression component as the movie encoder drives it: a GWorld over a
// DIB section compressed frame by frame and each frame added to a movie at once. Each codec
// type's file is read back by ffprobe and mediainfo and decoded by the ffmpeg tool.

#include "CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qtmltest;

// Drives the standard compression component with drawn test pictures and checks its answers
// against outside readers of the finished file. WriteMovie turns a CSetup into settings,
// compresses each picture, adds it to a movie and returns the component's key frame flags and byte
// total in a CSequence. The first tests compare those with what ffprobe, mediainfo and the decoder
// find. The later ones call the component directly, to see its error codes, its cleared outputs
// and the image description it builds. The order is settings, begin, frames, end, close.
struct CSequence {
  OSErr begin = noErr;
  std::string notSync;  // "K" or "_" per frame, as the component flagged them
  std::int64_t bytes = 0;
};

// The case tables fill this by position, so {kJPEGCodecType, 98, 30, 24} means codec, width,
// height and bits, and what is left out keeps its default. A field added before `bits` would shift
// those rows.
struct CSetup {
  CodecType codec;
  std::int32_t width = 160, height = 120;
  WORD bits = 32;
  CodecQ quality = codecNormalQuality;
  // The longest distance in frames from one key frame to the next; 0 makes WriteMovie drop the
  // temporal quality as well.
  std::int32_t keyFrameRate = 5;
  std::int32_t dataRate = 0;  // bytes per second
  int frames = 12;
};

constexpr double kRate = 15.0;
// Divides evenly by the frame rate: 90000 / 15 is 6000 units per frame, so 12 frames last exactly
// 0.8 s with no rounding.
constexpr TimeScale kScale = 90000;

// Compresses `frames` frames at 15 fps into a movie, as the movie encoder does: settings one
// by one, the sequence begun on the first frame, every frame added with its own flag.
CSequence WriteMovie(const std::string& path, const CSetup& setup) {
  CSequence result;
  CTestPicture picture(setup.width, setup.height, setup.bits);
  // The track's size is 16.16 fixed point, so a width of 160 goes in as 0x00A00000.
  CTestMovie movie(path, VideoMediaType, kScale, setup.width << 16, setup.height << 16);
  EXPECT_TRUE(movie.Ok());
  ComponentInstance sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  EXPECT_NE(sc, nullptr);
  SCSpatialSettings spatial{};
  SCGetInfo(sc, scSpatialSettingsType, &spatial);
  spatial = {setup.codec, anyCodec, 0, setup.quality};
  SCSetInfo(sc, scSpatialSettingsType, &spatial);
  // The frame rate is 16.16 as well: 15.0 * 65536 is 0x000F0000.
  SCTemporalSettings temporal{setup.quality, Fixed(kRate * 65536), setup.keyFrameRate};
  // A key frame rate of 0 asks for key frames throughout together with a temporal quality of 0, so
  // both are cleared here.
  if (setup.keyFrameRate == 0) temporal.temporalQuality = 0;
  SCSetInfo(sc, scTemporalSettingsType, &temporal);
  // The frame duration is in whole milliseconds, rounded to nearest: 1000 / 15 + 0.5 is 67.17,
  // which is cut to 67.
  SCDataRateSettings rate{setup.dataRate, std::int32_t(1000.0 / kRate + 0.5), setup.quality,
                          setup.quality};
  SCSetInfo(sc, scDataRateSettingsType, &rate);

  Rect bounds = picture.Bounds();
  // Filled once by the begin call and then used for every sample, so it has to outlive the loop's
  // passes.
  ImageDescriptionHandle desc = nullptr;
  for (int n = 0; n < setup.frames; ++n) {
    picture.Draw(n);
    if (n == 0) {
      // Begin is handed the picture itself, so the first frame must already be drawn. On failure
      // the loop stops with no frame compressed, and the caller learns the reason from `begin`.
      result.begin = SCCompressSequenceBegin(sc, picture.PixMap(), &bounds, &desc);
      if (result.begin != noErr) break;
    }
    Handle data = nullptr;
    std::int32_t size = 0;
    // Starts at a value that is not 0, so a call that left it unset would be noted as '_' and not
    // pass for a key frame.
    std::int16_t notSync = -1;
    EXPECT_EQ(SCCompressSequenceFrame(sc, picture.PixMap(), &bounds, &data, &size, &notSync),
              noErr);
    result.notSync += notSync == 0 ? 'K' : '_';
    result.bytes += size;
    TimeValue at = 0;
    // The component's flag goes in as the sample flags. That is what lets a test compare the key
    // frames ffprobe finds with the string collected here.
    EXPECT_EQ(AddMediaSample(movie.TheMedia(), data, 0, std::uint32_t(size),
                             TimeValue(kScale / kRate), desc, 1, notSync, &at),
              noErr);
  }
  // Only a sequence that was begun is ended; the component is closed and the movie finished either
  // way.
  if (result.begin == noErr) {
    EXPECT_EQ(SCCompressSequenceEnd(sc), noErr);
  }
  CloseComponent(sc);
  EXPECT_EQ(movie.Finish(), noErr);
  return result;
}

class ImageCompression : public MovieTest {};

// Each row is written with WriteMovie and read back by three independent tools, so an error in the
// codec type, the description or the sample table shows in at least one place.
TEST_F(ImageCompression, EveryCodecTypeWritesAFileTheReadersAgreeOn) {
  struct Case {
    CSetup setup;
    const char* codecName;  // ffprobe
    const char* mediaInfo;  // mediainfo's Format
    bool everyFrameKey;
  } cases[] = {
      {{kRawCodecType}, "rawvideo", "RGB", true},
      {{kRoadpizzaCodecType}, "rpza", "Road Pizza", true},
      {{kJPEGCodecType}, "mjpeg", "JPEG", true},
      {{kMPEG4VisualCodecType}, "mpeg4", "MPEG-4 Visual", false},
      {{kH264CodecType}, "h264", "AVC", false},
      {{kH263CodecType, 176, 144}, "h263", "H.263", false},
      {{kSorensonCodecType}, "svq1", "Sorenson 1", false},
      {{kCinepakCodecType}, "cinepak", "Cinepak", false},
      {{kPNGCodecType}, "png", "PNG", true},
      {{kH264CodecType, 96, 64, 16}, "h264", "AVC", false},   // from RGB565
      {{kJPEGCodecType, 98, 30, 24}, "mjpeg", "JPEG", true},  // from 24-bit, odd sizes
  };
  for (const Case& c : cases) {
    const CSetup& s = c.setup;
    // Size and depth are in the name because h264 and mjpeg occur twice: h264_160x120_32.mov and
    // h264_96x64_16.mov stay separate files.
    std::string name = std::string(c.codecName) + "_" + std::to_string(s.width) + "x" +
                       std::to_string(s.height) + "_" + std::to_string(s.bits) + ".mov";
    std::string path = PathOf(name);
    CSequence written = WriteMovie(path, s);
    // Stops the test here, because the checks below need a movie with frames, and notSync[0] needs
    // a string that is not empty.
    ASSERT_EQ(written.begin, noErr) << name;

    auto v = ProbeStream(path, "v:0");
    EXPECT_EQ(v["codec_name"], c.codecName) << name;
    EXPECT_EQ(v["width"], std::to_string(s.width)) << name;
    EXPECT_EQ(v["height"], std::to_string(s.height)) << name;
    EXPECT_EQ(v["nb_read_packets"], std::to_string(s.frames)) << name;
    // std::stod throws on an empty string, so a missing duration is read as 0 and fails as a plain
    // mismatch. Twelve frames at 15 fps should give 0.8 s.
    EXPECT_NEAR(std::stod(v["duration"].empty() ? "0" : v["duration"]), s.frames / kRate, 0.01)
        << name;
    // The reader's key frames are the ones the component flagged.
    EXPECT_EQ(KeyFlags(path, "v:0"), written.notSync) << name;
    if (c.everyFrameKey) {
      EXPECT_EQ(written.notSync, std::string(size_t(s.frames), 'K')) << name;
    } else {
      // A key frame first and at least every 5 frames, but not every frame.
      EXPECT_EQ(written.notSync[0], 'K') << name;
      // With a key frame due every 5 frames at most four others may follow one another:
      // "K____K____K_" passes for 12 frames, and five '_' in a row do not.
      EXPECT_EQ(written.notSync.find("_____"), std::string::npos) << name << written.notSync;
      EXPECT_NE(written.notSync.find('_'), std::string::npos) << name;
    }
    // One string compares four answers at once, for example "AVC|160|120|12".
    EXPECT_EQ(MediaInfo(path, "Video", "%Format%|%Width%|%Height%|%FrameCount%"),
              std::string(c.mediaInfo) + "|" + std::to_string(s.width) + "|" +
                  std::to_string(s.height) + "|" + std::to_string(s.frames))
        << name;
    EXPECT_EQ(DecodeErrors(path), "") << name;
  }
}

TEST_F(ImageCompression, QualityAndDataRateReachTheEncoder) {
  for (CodecType codec : {kJPEGCodecType, kMPEG4VisualCodecType, kH264CodecType,
                          kRoadpizzaCodecType, kCinepakCodecType}) {
    std::string tag = std::to_string(codec);
    CSetup low{codec}, high{codec};
    low.quality = codecLowQuality;
    high.quality = codecMaxQuality;
    std::int64_t lowBytes = WriteMovie(PathOf("low" + tag + ".mov"), low).bytes;
    std::int64_t highBytes = WriteMovie(PathOf("high" + tag + ".mov"), high).bytes;
    // The pictures are drawn from the same frame numbers in both runs, so the difference comes
    // from the quality. With 10000 bytes at low quality, the other file must exceed 15000.
    EXPECT_GT(highBytes, lowBytes * 3 / 2) << tag << ": " << lowBytes << " vs " << highBytes;
  }
  // A data rate set wins over the quality: 30 frames at 2 kB/s come out near 4 kB.
  for (CodecType codec : {kMPEG4VisualCodecType, kH264CodecType}) {
    CSetup limited{codec};
    limited.quality = codecMaxQuality;
    limited.frames = 30;
    // One key frame interval spans the whole clip, which leaves the small budget mostly to the
    // difference frames.
    limited.keyFrameRate = 30;
    limited.dataRate = 2000;
    std::int64_t bytes = WriteMovie(PathOf("rate" + std::to_string(codec) + ".mov"), limited).bytes;
    // 30 frames at 15 fps are 2 s, so 2000 bytes per second make 4000 bytes. The bounds are twice
    // and a quarter of that: under 8000, over 1000.
    EXPECT_LT(bytes, 2000 * 2 * 2) << codec;
    EXPECT_GT(bytes, 2000 * 2 / 4) << codec;
  }
}

// Asks both sides, the flags the component returned and the key frames read from the file, for the
// 12 frames of the default setup.
TEST_F(ImageCompression, KeyFrameRateZeroWithoutTemporalQualityMakesEveryFrameAKeyFrame) {
  CSetup s{kH264CodecType};
  s.keyFrameRate = 0;
  std::string path = PathOf("intra.mov");
  EXPECT_EQ(WriteMovie(path, s).notSync, std::string(12, 'K'));
  EXPECT_EQ(KeyFlags(path, "v:0"), std::string(12, 'K'));
}

// An unknown codec type and an unsuitable size give different errors. 160x120 is not one of
// H.263's standard sizes, 162 is not a multiple of Cinepak's block width of four, and 161 is odd.
TEST_F(ImageCompression, WhatTheCodecCannotTakeIsAnErrorAndNoFrame) {
  struct Case {
    CSetup setup;
    OSErr err;
  } cases[] = {
      {{QTFourCC("zzzz")}, noCodecErr},
      {{kH263CodecType, 160, 120}, codecSizeErr},
      {{kCinepakCodecType, 162, 120}, codecSizeErr},
      {{kH264CodecType, 161, 120}, codecSizeErr},
  };
  for (const Case& c : cases) {
    CTestPicture picture(c.setup.width, c.setup.height);
    ComponentInstance sc =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    SCSpatialSettings spatial{c.setup.codec, anyCodec, 0, codecNormalQuality};
    EXPECT_EQ(SCSetInfo(sc, scSpatialSettingsType, &spatial), noErr);
    Rect bounds = picture.Bounds();
    // A value that is neither null nor valid, so the null check below proves that the failed call
    // cleared it. `data` and `size` get the same treatment.
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(1);
    EXPECT_EQ(SCCompressSequenceBegin(sc, picture.PixMap(), &bounds, &desc), c.err)
        << c.setup.codec;
    EXPECT_EQ(desc, nullptr);
    Handle data = reinterpret_cast<Handle>(1);
    std::int32_t size = 5;
    std::int16_t notSync = 5;
    // A refused begin must leave no sequence behind, so a frame call after it is a parameter error
    // and hands out nothing.
    EXPECT_EQ(SCCompressSequenceFrame(sc, picture.PixMap(), &bounds, &data, &size, &notSync),
              paramErr)
        << "no sequence";
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    CloseComponent(sc);
  }
}

TEST_F(ImageCompression, ASequenceTakesOnlyPicturesItCanRead) {
  CTestPicture picture(64, 48), other(32, 32);
  ComponentInstance sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  Rect bounds = picture.Bounds();
  ImageDescriptionHandle desc = nullptr;
  PixMap foreign{};
  // A pointer to a pointer looks like a PixMapHandle, but this pixel map belongs to no GWorld and
  // describes no pixels.
  PixMap* master = &foreign;
  EXPECT_EQ(SCCompressSequenceBegin(sc, &master, &bounds, &desc), paramErr);
  // Rect runs top, left, bottom, right, so this is 49 rows of a picture that has 48.
  Rect outside{0, 0, 49, 64};
  EXPECT_EQ(SCCompressSequenceBegin(sc, picture.PixMap(), &outside, &desc), paramErr);
  // The same component takes a proper picture after two refusals, so those left nothing that
  // blocks a new sequence.
  ASSERT_EQ(SCCompressSequenceBegin(sc, picture.PixMap(), &bounds, &desc), noErr);
  Handle data = nullptr;
  std::int32_t size = 0;
  std::int16_t notSync = 0;
  Rect small = other.Bounds();
  // The refused picture does not end the sequence: the next call on the right picture succeeds.
  EXPECT_EQ(SCCompressSequenceFrame(sc, other.PixMap(), &small, &data, &size, &notSync), paramErr)
      << "another size than the sequence's";
  EXPECT_EQ(SCCompressSequenceFrame(sc, picture.PixMap(), nullptr, &data, &size, &notSync), noErr)
      << "no rectangle: the whole picture";
  EXPECT_GT(size, 0);
  EXPECT_EQ(GetHandleSize(data), size);

  // The description is the compressor's, with its name.
  ImageDescription d{};
  std::memcpy(&d, *desc, sizeof d);
  EXPECT_EQ(d.cType, kJPEGCodecType) << "the default compressor";
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.depth, 24);
  EXPECT_EQ(d.clutID, -1);
  EXPECT_EQ(SCCompressSequenceEnd(sc), noErr);
  CloseComponent(sc);

  ComponentInstance sound =
      OpenDefaultComponent(StandardCompressionType, StandardCompressionSubTypeSound);
  // An open component of the sound subtype has no picture calls, which is a different error from
  // the closed instance two lines further down.
  EXPECT_EQ(SCCompressSequenceBegin(sound, picture.PixMap(), &bounds, &desc), badComponentSelector);
  CloseComponent(sound);
  EXPECT_EQ(SCCompressSequenceBegin(sound, picture.PixMap(), &bounds, &desc), invalidComponentID);
}

TEST_F(ImageCompression, H264AndMpeg4DescriptionsCarryTheirDecoderConfiguration) {
  for (CodecType codec : {kH264CodecType, kMPEG4VisualCodecType}) {
    CTestPicture picture(64, 48);
    ComponentInstance sc =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    SCSpatialSettings spatial{codec, anyCodec, 0, codecNormalQuality};
    SCSetInfo(sc, scSpatialSettingsType, &spatial);
    Rect bounds = picture.Bounds();
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(SCCompressSequenceBegin(sc, picture.PixMap(), &bounds, &desc), noErr);
    Handle ext = nullptr;
    OSType type = codec == kH264CodecType ? QTFourCC("avcC") : QTFourCC("esds");
    ASSERT_EQ(GetImageDescriptionExtension(desc, &ext, type, 1), noErr);
    // Beside it, the pictures' colour ('nclx': three codes and the range).
    Handle colour = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &colour, QTFourCC("colr"), 1), noErr);
    // Four bytes for 'nclx', three codes of two bytes and one byte for the range: 4 + 6 + 1 is 11.
    EXPECT_EQ(GetHandleSize(colour), 11);
    std::int32_t idSize = 0;
    std::memcpy(&idSize, *desc, sizeof idSize);
    // 86 bytes are the fixed record, and each extension adds its data and an 8 byte header of size
    // and type. The colour alone adds 8 + 11, or 19.
    EXPECT_EQ(idSize, 86 + 8 + GetHandleSize(ext) + 8 + GetHandleSize(colour))
        << "the record's size counts its extensions";
    DisposeHandle(colour);
    if (codec == kH264CodecType) {
      EXPECT_EQ(std::uint8_t((*ext)[0]), 1) << "avcC version";
    }
    DisposeHandle(ext);
    // The index counts from 1, so this asks for a second extension of the type. `ext` still holds
    // the disposed handle, and the check after it shows that the call replaced it with null.
    EXPECT_EQ(GetImageDescriptionExtension(desc, &ext, type, 2), codecExtensionNotFoundErr);
    EXPECT_EQ(ext, nullptr);
    SCCompressSequenceEnd(sc);
    CloseComponent(sc);
  }
}

}  // namespace
