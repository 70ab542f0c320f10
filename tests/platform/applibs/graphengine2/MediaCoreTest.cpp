// The decoding core of the media source, without DirectShow: formats, constant frame rate,
// time origin, audio conversion and broken inputs.

#include "AudioDecoder.h"
#include "MediaFileProbe.h"
#include "TestMedia.h"
#include "VideoDecoder.h"
#include "support/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

using testmedia::Make;
using testmedia::Shared;

namespace {

const char* kAv =  // 2 s of 25 fps picture and 48 kHz stereo PCM
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=f=440:r=48000:d=2 "
    "-ac 2 -c:v mpeg4 -q:v 5 -c:a pcm_s16le";

// The same two seconds with AAC sound, used for MP4 and transport streams. Tests append options to
// it; ffmpeg takes the last one given for a stream, so a following "-c:a mp2" replaces the AAC.
const char* kAvAac =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=f=440:r=48000:d=2 "
    "-ac 2 -c:v mpeg4 -q:v 5 -c:a aac";

// A failed probe is recorded as a test failure but does not stop the test: the caller goes on with
// whatever the probe left in the info.
SMediaFileInfo Probe(const std::string& path) {
  SMediaFileInfo info;
  std::string error;
  EXPECT_TRUE(ProbeMediaFile(path, info, error)) << error;
  return info;
}

// One picture and the slot it fills, in units of 100 ns: at 25 fps a slot is 400000 long, so
// picture 3 runs from 1200000 to 1600000.
struct SFrame {
  std::int64_t start, stop;
  std::vector<std::uint8_t> bytes;
};

// Decodes a file from its start until the decoder reports the end or maxFrames pictures are held.
// The default output keeps the file's own size; `damaged`, when given, receives the decoder's
// count of damaged packets.
std::vector<SFrame> DecodeVideo(const std::string& path, SVideoOutput out = {},
                                int damaged[1] = nullptr, std::size_t maxFrames = SIZE_MAX) {
  SMediaFileInfo info = Probe(path);
  CVideoDecoder dec;
  std::string error;
  EXPECT_TRUE(dec.Open(info, out, error)) << error;
  std::vector<SFrame> frames;
  std::vector<std::uint8_t> buf(dec.Layout().imageSize);
  SFrame f;
  EDecodeResult r = EDecodeResult::Sample;
  while (frames.size() < maxFrames &&
         (r = dec.Next(buf, f.start, f.stop)) == EDecodeResult::Sample) {
    // The decoder writes each picture into the same buffer, so every kept frame needs its own
    // copy.
    f.bytes = buf;
    frames.push_back(f);
  }
  // Reaching maxFrames ends the loop before another call to Next, with r still Sample. The end is
  // therefore checked only when the decoder itself stopped the loop; an error result fails here.
  if (frames.size() < maxFrames) {
    EXPECT_EQ(r, EDecodeResult::End);
  }
  if (damaged) *damaged = dec.DamagedPackets();
  return frames;
}

// A whole decoded sound track with what the tests ask about its timing. firstStart stays -1 when
// no chunk came, and contiguous turns false at the first chunk that does not begin where the one
// before it stopped.
struct SSound {
  int rate = 0, channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::int64_t firstStart = -1;
  bool contiguous = true;
  // Counts one per moment in time, not per channel: 96000 stereo samples are 48000 frames. Without
  // channels it gives 0 instead of dividing by zero.
  std::size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Pulls chunks until the end and joins them into one track. Rate and channels are taken from the
// opened decoder, so they describe the output asked for and not the file.
SSound DecodeAudio(const std::string& path, SAudioOutput out = {}) {
  SMediaFileInfo info = Probe(path);
  CAudioDecoder dec;
  std::string error;
  SSound s;
  EXPECT_TRUE(dec.Open(info, out, error)) << error;
  s.rate = dec.Rate();
  s.channels = dec.Channels();
  std::vector<std::uint8_t> buf(dec.ChunkBytes());
  std::size_t bytes = 0;
  std::int64_t start = 0, stop = 0, last = -1;
  EDecodeResult r;
  while ((r = dec.Next(buf, bytes, start, stop)) == EDecodeResult::Sample) {
    if (s.firstStart < 0) s.firstStart = start;
    // Exact equality is wanted: a gap or an overlap of a single 100 ns unit between two chunks
    // counts as a break.
    if (last >= 0 && start != last) s.contiguous = false;
    last = stop;
    const auto* p = reinterpret_cast<const std::int16_t*>(buf.data());
    // Only the first `bytes` bytes of the buffer belong to this chunk, which may be shorter than
    // the buffer; two bytes make one 16-bit sample.
    s.samples.insert(s.samples.end(), p, p + bytes / 2);
  }
  EXPECT_EQ(r, EDecodeResult::End);
  return s;
}

// Root mean square of one channel, a measure of loudness: it steps through the interleaved samples
// by the channel count. An empty track gives 0, because the divisor is at least 1.
double Rms(const SSound& s, int channel) {
  double sum = 0;
  for (std::size_t i = channel; i < s.samples.size(); i += s.channels)
    sum += double(s.samples[i]) * s.samples[i];
  return std::sqrt(sum / std::max<std::size_t>(1, s.Frames()));
}

}  // namespace

// Zeros in the table stand for a stream the file lacks and are not compared. Width and height are
// those of the upright picture, while the shape of its pixels shows in the aspect alone: 320x240
// with pixels of 4:3 is (320 × 4) : (240 × 3), which is 16:9.
TEST(MediaProbe, DescribesGeneratedAndRealInputs) {
  struct Case {
    std::string path;
    bool video, audio;
    int width, height, aspectNum, aspectDen, rate, channels;
    double seconds;  // < 0: not checked
  } cases[] = {
      {Make("av.mkv", kAv), true, true, 320, 240, 4, 3, 48000, 2, 2.0},
      {Make("odd.mkv", "-f lavfi -i testsrc=size=321x241:rate=25:duration=1 -c:v ffv1"), true,
       false, 321, 241, 321, 241, 0, 0, 1.0},
      {Make("anamorphic.mkv",
            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -vf setsar=4/3 -c:v ffv1"),
       true, false, 320, 240, 16, 9, 0, 0, 1.0},
      {Make("mono8k.wav", "-f lavfi -i sine=f=300:r=8000:d=1.5 -c:a pcm_s16le"), false, true, 0, 0,
       0, 1, 8000, 1, 1.5},
      {Shared("mp3_id3_cover.mp3"), false, true, 0, 0, 0, 1, 48000, 2, -1},
      {Shared("mp4_phone_rot180_yuvj420p.mp4"), true, false, 1920, 1080, 16, 9, 0, 0, 1.2},
      {Shared("extra/mp4_transpose_matrix.mp4"), true, true, 720, 1080, 2, 3, 44100, 1, -1},
      {Shared("webm_vfr_vp8_opus_mediarecorder.webm"), true, true, 640, 480, 4, 3, 48000, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SMediaFileInfo info = Probe(c.path);
    EXPECT_EQ(info.HasVideo(), c.video);
    EXPECT_EQ(info.HasAudio(), c.audio);
    if (c.video) {
      EXPECT_EQ(info.displayWidth, c.width);
      EXPECT_EQ(info.displayHeight, c.height);
      // The aspect is expected in lowest terms: 320:240 becomes 4:3, but 321:241 has no common
      // factor and stays.
      EXPECT_EQ(info.displayAspect.num, c.aspectNum);
      EXPECT_EQ(info.displayAspect.den, c.aspectDen);
    }
    if (c.audio) {
      EXPECT_EQ(info.sampleRate, c.rate);
      EXPECT_EQ(info.channels, c.channels);
    }
    if (c.seconds > 0) {
      // Durations are in 100 ns units, so 1.5 s is 15000000; the check allows 0.05 s either way.
      EXPECT_NEAR(info.duration / 1e7, c.seconds, 0.05);
    }
    EXPECT_NE(info.duration, -1) << "every one of these has a duration, in its header or by a scan";
  }
}

// Each kind of unusable input must be refused with a message that holds both the quoted path and
// its own reason, so that a user can tell an empty file from a folder or a text.
TEST(MediaProbe, RefusesBadInputNamingFileAndReason) {
  std::string empty = testmedia::Folder() + "/empty.mp4";
  testmedia::WriteFile(empty, {});
  std::string text = testmedia::Folder() + "/notes.txt";
  std::string words = "These are notes, not a film.\n";
  testmedia::WriteFile(text, std::vector<std::uint8_t>(words.begin(), words.end()));
  // ffmpeg writes the index of an MP4 file after the media data unless told otherwise, so keeping
  // the first half of the file loses it.
  std::string cut =
      testmedia::Truncated(Make("moov_at_end.mp4", kAvAac), 0.5, "moov_at_end_cut.mp4");
  struct Case {
    std::string path, reason;
  } cases[] = {
      {testmedia::Folder() + "/missing.avi", "No such file"},
      {empty, "empty"},
      {text, "not a media file"},
      {testmedia::Folder(), "folder"},
      {cut, "not a media file"},  // cut before its index: nothing to play
  };
  for (const Case& c : cases) {
    SMediaFileInfo info;
    std::string error;
    EXPECT_FALSE(ProbeMediaFile(c.path, info, error)) << c.path;
    EXPECT_NE(error.find("\"" + c.path + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(VideoDecoder, ConstantRateFramesWithSlotTimes) {
  std::string av = Make("av.mkv", kAv);
  auto frames = DecodeVideo(av);
  ASSERT_EQ(frames.size(), 50u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    // Times must follow from the slot number alone. Each stop equals the next start, and no
    // rounding error may build up: slot 49 starts at exactly 19600000.
    EXPECT_EQ(frames[n].start, std::int64_t(n) * 400000);
    EXPECT_EQ(frames[n].stop, std::int64_t(n + 1) * 400000);
  }
  // Another rate: frames dropped (10 fps) or repeated (50 fps) against the file's clock.
  EXPECT_EQ(DecodeVideo(av, {EVideoSubtype::I420, 0, 0, {10, 1}}).size(), 20u);
  auto doubled = DecodeVideo(av, {EVideoSubtype::I420, 0, 0, {50, 1}});
  ASSERT_EQ(doubled.size(), 100u);
  // At 50 fps a slot lasts 0.02 s and each source picture fills two of them: slots 6 and 7 both
  // show picture 3, and slot 8 is the first with picture 4.
  EXPECT_EQ(doubled[6].bytes, doubled[7].bytes);
  EXPECT_NE(doubled[7].bytes, doubled[8].bytes);
}

// A gap in the source's time stamps must be filled by repeating the picture before it, while the
// output keeps its even slots.
TEST(VideoDecoder, VariableRateSourceRepeatsAcrossItsGap) {
  // 40 pictures at 25 fps with a 0.5 s pause after picture 19 (shown at 0.76 s).
  std::string vfr = Make("vfr.mkv",
                         "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1.6 "
                         "-vf setpts='(N/25+gte(N\\,20)*0.5)/TB' -fps_mode passthrough -c:v ffv1");
  auto frames = DecodeVideo(vfr);
  // The last picture, number 39, is due at 39 / 25 + 0.5 = 2.06 s and lasts until 2.10 s, which is
  // 52.5 slots of 0.04 s; either rounding passes.
  ASSERT_NEAR(double(frames.size()), 52.5, 1.0);
  for (std::size_t n = 0; n < frames.size(); ++n)
    ASSERT_EQ(frames[n].start, std::int64_t(n) * 400000);
  EXPECT_NE(frames[18].bytes, frames[19].bytes);
  // A slot shows the newest picture due by its middle. Picture 20 is due at 20 / 25 + 0.5 = 1.30
  // s: the middle of slot 31 is 1.26 s, so picture 19 still stands, and that of slot 32 is 1.30 s,
  // so the change comes there.
  for (int n = 20; n <= 31; ++n) EXPECT_EQ(frames[n].bytes, frames[19].bytes) << n;
  EXPECT_NE(frames[32].bytes, frames[31].bytes);

  // The browser recording: variable rate, no duration in its header.
  auto recorded = DecodeVideo(Shared("webm_vfr_vp8_opus_mediarecorder.webm"));
  SMediaFileInfo info = Probe(Shared("webm_vfr_vp8_opus_mediarecorder.webm"));
  ASSERT_GT(info.duration, 0);
  // The count is held against 30 pictures for each second of the probed duration, give or take 6
  // pictures, or 0.2 s.
  EXPECT_NEAR(double(recorded.size()), info.duration / 1e7 * 30, 30 * 0.2);
}

// When the pictures begin later than the sound, the decoder must fill the time before them, so
// that both streams start at 0 and keep their distance from each other.
TEST(VideoDecoder, LaterVideoStartsAtZeroWithFirstPictureRepeated) {
  std::string late = Make(
      "late_video.mkv",
      "-f lavfi -i sine=f=440:r=48000:d=2 -itsoffset 0.5 -f lavfi "
      "-i testsrc2=size=160x120:rate=25:duration=1.5 -map 0:a -map 1:v -c:v ffv1 -c:a pcm_s16le");
  auto frames = DecodeVideo(late);
  ASSERT_NEAR(double(frames.size()), 50.0, 1.0);
  EXPECT_EQ(frames[0].start, 0);
  // The muxer puts the pictures at 0.52 s, 0.56 s...: slots 0-13 (middles up to 0.54 s) show the
  // first.
  std::size_t changed = 1;
  while (changed < frames.size() && frames[changed].bytes == frames[0].bytes) ++changed;
  // Slot 14 has its middle at 0.58 s, past the second picture's 0.56 s, so it is the first to
  // differ from slot 0.
  EXPECT_EQ(changed, 14u);
  SSound sound = DecodeAudio(late);
  EXPECT_EQ(sound.firstStart, 0);
  // 1920 frames at 48 kHz are 0.04 s, the length of one picture at 25 fps.
  EXPECT_NEAR(double(sound.Frames()), 96000.0, 1920.0);
}

TEST(VideoDecoder, EverySubtypeInItsLayout) {
  // Top half white, bottom half black: shows row order, range and plane order at once.
  std::string half =
      Make("half.mkv",
           "-f lavfi -i color=c=white:s=64x32:r=25:d=0.2 -vf pad=64:64:0:0:black,format=yuv444p "
           "-c:v ffv1");
  // The offsets follow from the bytes in a row of 64 pixels. YUY2 takes 128 and begins with a luma
  // byte; UYVY begins with a chroma byte, so its luma is at 1. The RGB kinds store the top row
  // last: RGB32 has 256 bytes a row, so the top is at 63 × 256. White in RGB555 is 0x7FFF, low
  // byte first, which puts 0x7F at offset 1.
  struct Case {
    EVideoSubtype subtype;
    std::size_t size;
    std::size_t topByte,
        bottomByte;   // offsets of one byte in the first and the last row of the picture
    int top, bottom;  // their values
  } cases[] = {
      {EVideoSubtype::I420, 64 * 64 * 3 / 2, 0, 63 * 64, 235, 16},
      {EVideoSubtype::IYUV, 64 * 64 * 3 / 2, 0, 63 * 64, 235, 16},
      {EVideoSubtype::YV12, 64 * 64 * 3 / 2, 0, 63 * 64, 235, 16},
      {EVideoSubtype::YUY2, 64 * 64 * 2, 0, 63 * 128, 235, 16},
      {EVideoSubtype::UYVY, 64 * 64 * 2, 1, 63 * 128 + 1, 235, 16},
      {EVideoSubtype::RGB32, 64 * 64 * 4, 63 * 256, 0, 255,
       0},  // bottom-up: the last row comes first
      {EVideoSubtype::RGB24, 64 * 64 * 3, 63 * 192, 0, 255, 0},
      {EVideoSubtype::RGB565, 64 * 64 * 2, 63 * 128, 0, 255, 0},
      {EVideoSubtype::RGB555, 64 * 64 * 2, 63 * 128 + 1, 0, 0x7F, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VideoSubtypeName(c.subtype));
    // Zero sizes and an empty rate leave the file's own, so 0.2 s at 25 fps must give five
    // pictures of 64x64.
    auto frames = DecodeVideo(half, {c.subtype, 0, 0, {}});
    ASSERT_EQ(frames.size(), 5u);
    // The size is asserted first because the offsets below index straight into the buffer.
    ASSERT_EQ(frames[0].bytes.size(), c.size);
    EXPECT_NEAR(frames[0].bytes[c.topByte], c.top, 2);
    EXPECT_NEAR(frames[0].bytes[c.bottomByte], c.bottom, 2);
  }
  // Plane order of the 4:2:0 kinds: a red picture has U low and V high.
  std::string red = Make("red.mkv", "-f lavfi -i color=c=red:s=32x32:r=25:d=0.08 -c:v ffv1");
  auto i420 = DecodeVideo(red, {EVideoSubtype::I420, 0, 0, {}});
  auto yv12 = DecodeVideo(red, {EVideoSubtype::YV12, 0, 0, {}});
  ASSERT_FALSE(i420.empty());
  ASSERT_FALSE(yv12.empty());
  // Byte 1024 is the first after the 32x32 luma plane and so belongs to the first chroma plane: U
  // in I420, V in YV12. Swapped planes would turn both comparisons round.
  EXPECT_LT(i420[0].bytes[32 * 32], 128);
  EXPECT_GT(yv12[0].bytes[32 * 32], 128);
}

TEST(VideoDecoder, OddSizeAndLetterboxAndPillarbox) {
  std::string odd =
      Make("odd.mkv", "-f lavfi -i testsrc=size=321x241:rate=25:duration=1 -c:v ffv1");
  auto frames = DecodeVideo(odd, {EVideoSubtype::I420, 0, 0, {}});
  ASSERT_EQ(frames.size(), 25u);
  // Chroma planes of an odd picture round up: 321x241 has planes of 161x121, so the image takes
  // 77361 + 2 × 19481 = 116323 bytes, with no padding between rows.
  EXPECT_EQ(frames[0].bytes.size(), 321u * 241 + 2u * 161 * 121);

  std::string wide =
      Make("white169.mkv", "-f lavfi -i color=c=white:s=320x180:r=25:d=0.2 -c:v ffv1");
  std::string anamorphic =
      Make("white_anamorphic.mkv",  // 16:9 shown from 4:3 pixels
           "-f lavfi -i color=c=white:s=240x180:r=25:d=0.2 -vf setsar=4/3 -c:v ffv1");
  std::string narrow =
      Make("white43.mkv", "-f lavfi -i color=c=white:s=240x180:r=25:d=0.2 -c:v ffv1");
  // Reads the brightness at a point of an I420 picture, whose luma plane comes first and has its
  // top row at offset 0.
  auto luma = [](const SFrame& f, int x, int y, int width) { return int(f.bytes[y * width + x]); };
  // Both sources must land in the same box: the second has 240 columns of pixels 4/3 wide, which
  // show as 320, so its shape is 320x180 like the first.
  for (const std::string& src : {wide, anamorphic}) {
    SCOPED_TRACE(src);
    auto box = DecodeVideo(src, {EVideoSubtype::I420, 320, 240, {}});
    ASSERT_FALSE(box.empty());
    // 16:9 in 4:3: a picture 320 × 180 with bars of 30 rows above and below.
    EXPECT_EQ(luma(box[0], 160, 29, 320), 16);
    // Rows 30 and 209 are the picture's first and last. They are tested next to the bar rows 29
    // and 210, so a picture one row off or one row short fails. Bars must be exactly 16; the
    // picture may differ by 2.
    EXPECT_NEAR(luma(box[0], 160, 30, 320), 235, 2);
    EXPECT_NEAR(luma(box[0], 160, 209, 320), 235, 2);
    EXPECT_EQ(luma(box[0], 160, 210, 320), 16);
  }
  auto pillar = DecodeVideo(narrow, {EVideoSubtype::I420, 320, 180, {}});
  ASSERT_FALSE(pillar.empty());
  // 4:3 in 16:9: a picture 240 × 180 with bars of 40 columns left and right.
  EXPECT_EQ(luma(pillar[0], 39, 90, 320), 16);
  // The bars are (320 - 240) / 2 = 40 wide, so the picture covers columns 40 to 279.
  EXPECT_NEAR(luma(pillar[0], 40, 90, 320), 235, 2);
  EXPECT_NEAR(luma(pillar[0], 279, 90, 320), 235, 2);
  EXPECT_EQ(luma(pillar[0], 280, 90, 320), 16);

  // A portrait picture in 320 × 240: 180 columns wide (not a multiple of the scaler's write
  // width); the right bar must stay black in every output kind.
  std::string portrait =
      Make("white34.mkv", "-f lavfi -i color=c=white:s=240x320:r=25:d=0.2 -c:v ffv1");
  struct Kind {
    EVideoSubtype subtype;
    int row, pixel;  // bytes per row and per (luma) pixel; RGB rows are bottom-up
  } kinds[] = {
      {EVideoSubtype::I420, 320, 1}, {EVideoSubtype::YUY2, 640, 2}, {EVideoSubtype::RGB24, 960, 3}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(VideoSubtypeName(k.subtype));
    auto frames = DecodeVideo(portrait, {k.subtype, 320, 240, {}});
    ASSERT_FALSE(frames.empty());
    const bool rgb = k.subtype == EVideoSubtype::RGB24;
    // The YUV kinds use limited range, 16 to 235, and RGB the full 0 to 255.
    const int black = rgb ? 0 : 16, white = rgb ? 255 : 235;
    // Finds the first byte of a pixel in any of the three kinds, with y counted from the top: for
    // RGB24, y = 0 is stored row 239. That byte is luma in I420 and YUY2 and one colour in RGB24,
    // which is enough because the picture holds only black and white.
    auto at = [&](int x, int y) {
      return int(frames[0].bytes[(rgb ? 239 - y : y) * k.row + x * k.pixel]);
    };
    for (int y : {0, 120, 239}) {
      SCOPED_TRACE(y);
      // Scaled to 240 rows, the 240x320 picture is 180 wide and the bars are (320 - 180) / 2 = 70,
      // so it covers columns 70 to 249.
      EXPECT_EQ(at(69, y), black);
      EXPECT_NEAR(at(70, y), white, 2);
      EXPECT_NEAR(at(249, y), white, 2);
      // Looks through the whole right bar and keeps the first column that is not black, so that a
      // failure names the place; -1 means none was found.
      int firstLit = -1;
      for (int x = 250; x < 320 && firstLit < 0; ++x)
        if (at(x, y) != black) firstLit = x;
      EXPECT_EQ(firstLit, -1) << "the right bar is not black from this column";
    }
  }
}

TEST(VideoDecoder, TurnedPicturesDeliveredUpright) {
  // Our upright picture against the ffmpeg tool's, and against the picture as stored.
  auto lumaOf = [](const std::string& path, const char* extra, std::size_t size) {
    // Only the luma plane is wanted. It comes first in yuv420p, so cutting the output after `size`
    // bytes leaves exactly that.
    return RunCommand("ffmpeg -nostdin -v error " + std::string(extra) + " -i '" + path +
                      "' -frames:v 1 -f rawvideo -pix_fmt yuv420p - | head -c " +
                      std::to_string(size));
  };
  // Mean absolute difference per byte over the shorter of the two lengths. With nothing to compare
  // it gives 1e9, so an empty reference cannot pass as a close match.
  auto meanDiff = [](const std::vector<std::uint8_t>& ours, const std::string& ref) {
    double sum = 0;
    std::size_t n = std::min(ours.size(), ref.size());
    for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(ours[i]) - int(std::uint8_t(ref[i])));
    return n ? sum / double(n) : 1e9;
  };
  std::string plain =
      Make("r0.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.2 -c:v mpeg4 -q:v 2");
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    // The stream is copied, so the stored pixels stay as they were and only the rotation noted in
    // the file differs.
    std::string turned =
        Make("r" + std::to_string(degrees) + ".mp4",
             "-i '" + plain + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(degrees));
    auto frames = DecodeVideo(turned, {EVideoSubtype::I420, 0, 0, {}});
    ASSERT_FALSE(frames.empty());
    // One size serves every angle: a quarter turn makes the picture 120x160, which has the same
    // 19200 luma bytes.
    std::string upright = lumaOf(turned, "", 160 * 120),
                stored = lumaOf(turned, "-noautorotate", 160 * 120);
    ASSERT_EQ(upright.size(), 160u * 120);
    std::vector<std::uint8_t> y(frames[0].bytes.begin(), frames[0].bytes.begin() + 160 * 120);
    EXPECT_LT(meanDiff(y, upright), 2.0);
    // Only a half turn keeps the 160x120 shape, so only there do the same offsets mean the same
    // rows in both pictures. The large difference shows that the decoder really turned it.
    if (degrees == 180) {
      EXPECT_GT(meanDiff(y, stored), 20.0);
    }
  }
  // The phone's video: upside down and full range; upright in limited range as the tool gives it.
  std::string phone = Shared("mp4_phone_rot180_yuvj420p.mp4");
  auto frames = DecodeVideo(phone, {EVideoSubtype::I420, 0, 0, {}}, nullptr, 1);
  ASSERT_FALSE(frames.empty());
  std::string upright = lumaOf(phone, "", 1920 * 1080);
  std::vector<std::uint8_t> y(frames[0].bytes.begin(), frames[0].bytes.begin() + 1920 * 1080);
  EXPECT_LT(meanDiff(y, upright), 1.0);
  EXPECT_GE(*std::min_element(y.begin(), y.end()), 15) << "full range brought to 16-235";

  // A matrix that turns and mirrors: the stored 1080 × 720 picture is shown 720 × 1080.
  auto mirrored = DecodeVideo(Shared("extra/mp4_transpose_matrix.mp4"),
                              {EVideoSubtype::I420, 0, 0, {}}, nullptr, 1);
  ASSERT_FALSE(mirrored.empty());
  EXPECT_EQ(mirrored[0].bytes.size(), 720u * 1080 * 3 / 2);
}

TEST(VideoDecoder, AnHdPictureMadeSdTakesTheBt601Numbers) {
  // The ffmpeg tool's first picture of `path` through `filter`, as 8-bit 4:2:0.
  auto reference = [](const std::string& path, const std::string& filter) {
    return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -frames:v 1 -vf '" +
                      filter + ",format=yuv420p' -f rawvideo -");
  };
  // A 640x360 image has 230400 luma bytes and 57600 in each chroma plane, 345600 in all.
  constexpr std::size_t kW = 640, kH = 360, kLuma = kW * kH, kChroma = kLuma / 4;
  // A flat colour, in either range, has the numbers the tool's own conversion gives it; grey
  // keeps its own.
  struct SFlat {
    const char* colour;
    bool fullRange;
  } flats[] = {{"0x808080", false},
               {"0xC05030", false},
               {"0x00FF00", false},
               {"0x2020F0", false},
               {"0xC05030", true}};
  for (const SFlat& f : flats) {
    const std::string name = std::string("flat709_") + f.colour + (f.fullRange ? "_pc" : "");
    SCOPED_TRACE(name);
    // The picture is both converted to BT.709 and labelled so. The label matters as much as the
    // numbers, since it tells a reader which matrix to undo.
    const std::string path =
        Make(name + ".mkv", std::string("-f lavfi -i color=c=") + f.colour +
                                ":s=1280x720:r=25:d=0.08 -vf scale=out_color_matrix=bt709" +
                                (f.fullRange ? ":out_range=pc -color_range pc" : "") +
                                " -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
                                "-c:v ffv1");
    auto frames = DecodeVideo(path, {EVideoSubtype::I420, int(kW), int(kH), {}}, nullptr, 1);
    ASSERT_EQ(frames.size(), 1u);
    const std::string want =
        reference(path, std::string("scale=640:360:in_color_matrix=bt709:out_color_matrix=bt601") +
                            (f.fullRange ? ":in_range=pc" : "") + ":out_range=tv");
    ASSERT_EQ(want.size(), kLuma + 2 * kChroma);
    // One byte from each plane is enough for a flat colour: the centre of the luma plane (row 180,
    // column 320), then a byte from row 90 of the U plane and of the V plane.
    for (std::size_t at : {kLuma / 2 + kW / 2, kLuma + kChroma / 2, kLuma + kChroma + kChroma / 2})
      EXPECT_NEAR(frames[0].bytes[at], std::uint8_t(want[at]), 1) << "byte " << at;
    // Grey has no colour difference, so both matrices give it the same numbers. It must therefore
    // match plain scaling exactly, without the tolerance of 1.
    if (std::string(f.colour) == "0x808080") {
      const std::string stored = reference(path, "scale=640:360");
      ASSERT_EQ(stored.size(), want.size());
      for (std::size_t at : {kLuma / 2, kLuma + 7, kLuma + kChroma + 7})
        EXPECT_EQ(frames[0].bytes[at], std::uint8_t(stored[at])) << "byte " << at;
    }
  }
  // A camera's picture lies closer to the conversion made in floating point (rounded once) than
  // the scaler's own change (57 dB): the luma's term made of the source's chroma (planar YUV of
  // any depth) reads 73.6 dB from 8 bits and 66.1 from 10, where the chroma halved would give
  // it 63.0 and 64.2; a layout of chroma planes shared has only the chroma halved.
  struct SCamera {
    const char* format;
    // The least PSNR accepted. The floors for the planar formats, 72.0 and 65.5, lie between the
    // figures measured and the 63.0 and 64.2 of the halved chroma, so falling back to that way
    // fails the test.
    double psnr;
  } cameras[] = {{"yuv420p", 72.0}, {"yuv420p10le", 65.5}, {"nv12", 64.0}};
  for (const SCamera& c : cameras) {
    SCOPED_TRACE(c.format);
    // Takes one real picture from a film and makes an HD one of it in the format under test. NV12
    // is stored raw so that its interleaved chroma plane reaches the decoder as it is.
    const std::string camera =
        Make(std::string("camera709_") + c.format + ".mkv",
             "-ss 2 -i " + ShellQuoted(Shared("avi_mpeg4_mp3.avi")) +
                 " -an -frames:v 1 -vf scale=1280:720:out_color_matrix=bt709,setsar=1,format=" +
                 c.format + " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v " +
                 (std::string(c.format) == "nv12" ? "rawvideo" : "ffv1"));
    auto frames = DecodeVideo(camera, {EVideoSubtype::I420, int(kW), int(kH), {}}, nullptr, 1);
    ASSERT_EQ(frames.size(), 1u);
    const std::string exact =
        reference(camera,
                  "zscale=640:360:filter=lanczos:chromalin=center:chromal=center:dither=none:"
                  "matrixin=709:matrix=170m");
    ASSERT_EQ(exact.size(), frames[0].bytes.size());
    double squares = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
      const double d = double(frames[0].bytes[i]) - std::uint8_t(exact[i]);
      squares += d * d;
    }
    // The byte count over the sum of squares is the inverse of the mean square error. At 72 dB
    // that error is about 0.004, as if one byte in 244 were off by one. Identical images divide by
    // zero, which gives infinity and passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 * double(exact.size()) / squares);
    EXPECT_GT(psnr, c.psnr) << "PSNR against the exact conversion";
  }
}

// A seek must give slots with the same times as decoding from the start, and lose or repeat none
// up to the end.
TEST(VideoDecoder, SeekContinuesAtTheRequestedSlot) {
  SMediaFileInfo info = Probe(Make("av.mkv", kAv));
  CVideoDecoder dec;
  std::string error;
  ASSERT_TRUE(dec.Open(info, {}, error)) << error;
  std::vector<std::uint8_t> buf(dec.Layout().imageSize);
  std::int64_t start = 0, stop = 0;
  ASSERT_TRUE(dec.Seek(10'000'000));
  ASSERT_EQ(dec.Next(buf, start, stop), EDecodeResult::Sample);
  EXPECT_EQ(start, 10'000'000);
  int rest = 1;
  while (dec.Next(buf, start, stop) == EDecodeResult::Sample) ++rest;
  // 10000000 units are 1 s, which is slot 25, so slots 25 to 49 remain: 25 pictures, counting the
  // one already taken.
  EXPECT_EQ(rest, 25);
}

// An empty output request keeps the file's own rate and channels. The last case asks for others
// and so also covers resampling from 8000 to 44100 and making two channels of one.
TEST(AudioDecoder, SampleCountFollowsDurationForEveryPcmKind) {
  struct Case {
    std::string path;
    SAudioOutput out;
    int rate, channels;
    double seconds;
  } cases[] = {
      {Make("av.mkv", kAv), {}, 48000, 2, 2.0},
      {Make("pcm8.wav", "-f lavfi -i sine=f=440:r=22050:d=1.5 -c:a pcm_u8"), {}, 22050, 1, 1.5},
      {Make("pcm24.wav", "-f lavfi -i sine=f=440:r=44100:d=1.5 -ac 2 -c:a pcm_s24le"),
       {},
       44100,
       2,
       1.5},
      {Make("mono8k.wav", "-f lavfi -i sine=f=300:r=8000:d=1.5 -c:a pcm_s16le"),
       {44100, 2},
       44100,
       2,
       1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SSound s = DecodeAudio(c.path, c.out);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.firstStart, 0);
    EXPECT_TRUE(s.contiguous);
    double seconds = c.seconds > 0 ? c.seconds : Probe(c.path).duration / 1e7;
    // The tolerance is 0.04 s at any rate, for example 1764 frames at 44100.
    EXPECT_NEAR(double(s.Frames()), seconds * c.rate, c.rate / 25.0);
    EXPECT_GT(Rms(s, 0), 1000.0) << "the tone is there";
  }
}

// Each file carries the tone in a single one of its six channels, so the stereo result shows where
// that channel was sent. A rate of 0 keeps the file's.
TEST(AudioDecoder, FiveOneDownMixedToStereo) {
  std::string left =
      Make("left51.wav",
           "-f lavfi -i sine=f=440:r=48000:d=1 -af "
           "'pan=5.1|FL=c0|FR=0*c0|FC=0*c0|LFE=0*c0|BL=0*c0|BR=0*c0' -c:a pcm_s16le");
  std::string centre =
      Make("centre51.wav",
           "-f lavfi -i sine=f=440:r=48000:d=1 -af "
           "'pan=5.1|FL=0*c0|FR=0*c0|FC=c0|LFE=0*c0|BL=0*c0|BR=0*c0' -c:a pcm_s16le");
  ASSERT_EQ(Probe(left).channels, 6);
  SSound l = DecodeAudio(left, {0, 2});
  ASSERT_EQ(l.channels, 2);
  EXPECT_GT(Rms(l, 0), 1000.0);
  // The front left channel must not leak to the right; a swapped channel order would also show
  // here.
  EXPECT_LT(Rms(l, 1), 10.0);
  SSound c = DecodeAudio(centre, {0, 2});
  EXPECT_GT(Rms(c, 0), 500.0);
  // The centre goes to both sides in equal parts, so the two levels must agree almost exactly.
  EXPECT_NEAR(Rms(c, 0), Rms(c, 1), 1.0);
  SSound real = DecodeAudio(Shared("webm_vp9_854x480_opus51.webm"), {44100, 2});
  EXPECT_EQ(real.channels, 2);
  EXPECT_GT(real.Frames(), 40000u);
}

TEST(AudioDecoder, SilenceOfAGivenLengthAndSeek) {
  CAudioDecoder silent;
  ASSERT_TRUE(silent.OpenSilent(15'000'000, {48000, 2}));
  std::vector<std::uint8_t> buf(silent.ChunkBytes());
  std::size_t bytes = 0, total = 0;
  std::int64_t start, stop;
  bool quiet = true;
  while (silent.Next(buf, bytes, start, stop) == EDecodeResult::Sample) {
    // A frame is 4 bytes here: two channels of 16 bits.
    total += bytes / 4;
    for (std::size_t i = 0; i < bytes; ++i) quiet = quiet && buf[i] == 0;
  }
  // 15000000 units are 1.5 s, and 1.5 × 48000 = 72000 frames; the count must be exact, so the last
  // chunk is cut to fit.
  EXPECT_EQ(total, 72000u);
  EXPECT_TRUE(quiet);
  // `stop` is read after the call that returned the end, so that call must leave it at the end of
  // the silence.
  EXPECT_EQ(stop, 15'000'000);

  CAudioDecoder dec;
  std::string error;
  ASSERT_TRUE(dec.Open(Probe(Make("av.mkv", kAv)), {}, error)) << error;
  // The buffer was sized for the silent decoder, and another decoder may use a different chunk
  // size.
  buf.resize(dec.ChunkBytes());
  ASSERT_TRUE(dec.Seek(12'500'000));
  ASSERT_EQ(dec.Next(buf, bytes, start, stop), EDecodeResult::Sample);
  // The first chunk after a seek must start at the very time asked for, 1.25 s, even if the file's
  // own packets begin elsewhere. That leaves 0.75 s, or 36000 frames.
  EXPECT_EQ(start, 12'500'000);
  total = bytes / 4;
  while (dec.Next(buf, bytes, start, stop) == EDecodeResult::Sample) total += bytes / 4;
  EXPECT_NEAR(double(total), 0.75 * 48000, 1920);
}

TEST(MediaDecoders, TruncatedAndDamagedFilesEndNormally) {
  // With faststart the index precedes the media data, so the cut file still opens and promises 50
  // pictures while holding only some of them.
  std::string fast = Make("faststart.mp4", std::string(kAvAac) + " -movflags +faststart");
  std::string cut = testmedia::Truncated(fast, 0.6, "faststart_cut.mp4");
  auto frames = DecodeVideo(cut);
  EXPECT_GT(frames.size(), 10u);
  EXPECT_LT(frames.size(), 50u);

  std::string ts = Make("damaged_src.ts", std::string(kAvAac) + " -c:a mp2");
  auto bytes = testmedia::ReadFile(ts);
  // Flips bits in 600 bytes out of every 9000, in the middle half of the file alone. The first
  // quarter stays whole, so the streams can still be recognised, and the last lets decoding
  // recover.
  for (std::size_t at = bytes.size() / 4; at < bytes.size() * 3 / 4; at += 9000)
    for (std::size_t i = 0; i < 600 && at + i < bytes.size(); ++i) bytes[at + i] ^= 0x5A;
  std::string damaged = testmedia::Folder() + "/damaged.ts";
  testmedia::WriteFile(damaged, bytes);
  int count = 0;
  auto survived = DecodeVideo(damaged, {}, &count);
  EXPECT_GT(survived.size(), 25u);
  // Damage must be reported as well as survived: the decoder reads on to the end but counts the
  // packets it found broken.
  EXPECT_GT(count, 0);
  SSound sound = DecodeAudio(damaged);
  EXPECT_GT(sound.Frames(), 48000u);

  // Cut files from elsewhere end where their data ends (the audio book holds none after its index).
  for (const char* real :
       {"webm_truncated_vp8_opus.webm", "extra/mkv_invalid_block_beyond_cluster.mkv"}) {
    SCOPED_TRACE(real);
    SMediaFileInfo info = Probe(Shared(real));
    // The two files need not hold the same streams, so each decoder is tried only where the probe
    // found something for it.
    if (info.HasVideo()) {
      EXPECT_FALSE(DecodeVideo(Shared(real)).empty());
    }
    if (info.HasAudio()) {
      EXPECT_GT(DecodeAudio(Shared(real)).Frames(), 0u);
    }
  }
  // A known track without any data is an ordinary end with no sound, not an error; DecodeAudio
  // itself checks that.
  EXPECT_EQ(DecodeAudio(Shared("extra/m4b_truncated_after_moov.m4b")).Frames(), 0u);
}

// Two transport streams joined end to end (as recorders and splitters make them): the clock
// starts again in the middle, and both halves are kept, one after the other.
TEST(MediaDecoders, JoinedTransportStreamsPlayBothHalves) {
  std::string half = Make("half.ts", std::string(kAvAac) + " -c:v libx264 -f mpegts");
  auto bytes = testmedia::ReadFile(half);
  bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  std::string joined = testmedia::Folder() + "/joined.ts";
  testmedia::WriteFile(joined, bytes);
  // The second half repeats the time stamps of the first, so a length taken from the first and
  // last stamps alone would come to about 2 s instead of 4.
  EXPECT_NEAR(double(Probe(joined).duration) / kUnitsPerSecond, 4.0, 0.1);
  auto frames = DecodeVideo(joined);
  EXPECT_NEAR(double(frames.size()), 100.0, 2.0);
  SSound sound = DecodeAudio(joined);
  EXPECT_NEAR(double(sound.Frames()) / sound.rate, 4.0, 0.1);
  // The output clock must run on across the join, with no gap and no step back where the file's
  // own clock restarts.
  EXPECT_TRUE(sound.contiguous);
}

// Where the first video packet at or after `seconds` (from the first one) starts in the file.
std::size_t VideoPacketAt(const std::string& path, double seconds) {
  // Each line of output is a time and a byte position, as in "1.48,564", in the order the packets
  // are stored.
  std::istringstream lines(
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                 "packet=pts_time,pos -of csv=p=0 " +
                 ShellQuoted(path)));
  double first = -1;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double time = std::stod(line.substr(0, comma));
    // Times are counted from the first packet because a transport stream's clock need not start at
    // 0.
    if (first < 0) first = time;
    // The 1e-3 keeps rounding in the printed times from pushing the search on to the next packet.
    if (time - first >= seconds - 1e-3) return std::stoull(line.substr(comma + 1));
  }
  ADD_FAILURE() << "no video packet at " << seconds << " s in " << path;
  return 0;
}

// Zeros inside a transport stream (an interrupted download, a crashed recorder) do not end it:
// the readers find the stream again after them and read to the real end, and a stretch the
// zeros stand in place of is named.
TEST(MediaDecoders, ZerosInATransportStreamArePassedAndWhatTheyHideIsNamed) {
  // A key frame comes at least every 25 pictures, or 1 s, and there are no B-frames, so packets
  // are stored in the order they are shown and a cut by byte position is also a clean cut in time.
  const std::string source =
      Make("six.ts",
           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i "
           "sine=f=440:r=48000:d=6 -c:v libx264 -bf 0 -g 25 -c:a aac -f mpegts");
  const std::vector<std::uint8_t> bytes = testmedia::ReadFile(source);
  const std::size_t at2 = VideoPacketAt(source, 2.0), at3 = VideoPacketAt(source, 3.0),
                    at4 = VideoPacketAt(source, 4.0);
  // 8 GiB is more than 32 bits can count, so sizes and positions must be held in 64 bits all the
  // way through.
  constexpr std::int64_t kTail = 8ll << 30;
  const std::size_t whole = DecodeVideo(source).size();
  struct Case {
    const char* name;
    // Changes the bytes in memory. It is null for the last case, whose zeros are added to the file
    // on disk instead.
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::vector<std::pair<double, double>> unread;  // seconds; to < 0: to the end
  } cases[] = {
      {"a MiB of zeros put in",
       [&](auto& b) { b.insert(b.begin() + std::ptrdiff_t(at3), 1 << 20, 0); },
       {}},
      {"2 s overwritten with zeros",
       [&](auto& b) {
         // The file keeps its size but loses the packets from 2 s up to 4 s. In the case before it
         // nothing is lost, the zeros only push data apart, so no unread span is expected there.
         std::fill(b.begin() + std::ptrdiff_t(at2), b.begin() + std::ptrdiff_t(at4), 0);
       },
       {{2.0, 4.0}}},
      {"gigabytes of zeros after the end", nullptr, {{6.0, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> damaged = bytes;
    if (c.damage) c.damage(damaged);
    const std::string path = testmedia::Folder() + "/zeros_" + std::to_string(&c - cases) + ".ts";
    testmedia::WriteFile(path, damaged);
    // Growing the file this way leaves a hole that reads as zeros, so the test need not write 8
    // GiB.
    if (!c.damage) std::filesystem::resize_file(path, bytes.size() + kTail);  // sparse
    const SMediaFileInfo info = Probe(path);
    // Zeros must not disturb the duration either, not even when the real end lies 8 GiB before the
    // end of the file.
    EXPECT_NEAR(info.duration / 1e7, 6.0, 0.1);
    CVideoDecoder video;
    std::string error;
    ASSERT_TRUE(video.Open(info, {}, error)) << error;
    std::vector<std::uint8_t> picture(video.Layout().imageSize);
    std::int64_t start = 0, stop = 0;
    std::size_t frames = 0;
    while (video.Next(picture, start, stop) == EDecodeResult::Sample) ++frames;
    EXPECT_EQ(frames, whole) << "the whole length, a still picture over what was lost";
    // Asked for after the last picture, when the decoder has passed all the zeros it will meet.
    const std::vector<SUnreadTime> unread = video.UnreadSpans();
    ASSERT_EQ(unread.size(), c.unread.size());
    for (std::size_t i = 0; i < unread.size(); ++i) {
      EXPECT_NEAR(unread[i].from / 1e7, c.unread[i].first, 0.05);
      if (c.unread[i].second < 0) {
        // A span that runs to the end of the file has no later picture to close it, so its end is
        // -1 and its size tells how much was passed, to within 1 MiB.
        EXPECT_EQ(unread[i].to, -1);
        EXPECT_NEAR(double(unread[i].bytes), double(kTail), 1 << 20);
      } else {
        EXPECT_NEAR(unread[i].to / 1e7, c.unread[i].second, 0.05);
      }
    }
    SSound sound = DecodeAudio(path);
    // The sound must cover the lost stretch too, or it would run ahead of the pictures after it.
    EXPECT_NEAR(double(sound.Frames()) / sound.rate, 6.0, 0.1);
    EXPECT_TRUE(sound.contiguous);
  }
}

// The file holds all its video before its audio, so a single reader serving both would have to
// keep every picture before the first sound.
TEST(MediaDecoders, AudioStoredAfterAllVideoDecodesFromTheStart) {
  std::string out = testmedia::AudioAfterVideo();
  SMediaFileInfo info = Probe(out);
  ASSERT_TRUE(info.HasVideo() && info.HasAudio());
  // Both decoders read their own stream, so taking turns costs no buffering.
  CVideoDecoder video;
  CAudioDecoder audio;
  std::string error;
  ASSERT_TRUE(video.Open(info, {}, error)) << error;
  ASSERT_TRUE(audio.Open(info, {}, error)) << error;
  std::vector<std::uint8_t> picture(video.Layout().imageSize), sound(audio.ChunkBytes());
  std::int64_t vs = 0, vt = 0, as = 0, at = 0;
  std::size_t bytes = 0, frames = 0, samples = 0;
  bool videoOn = true, audioOn = true;
  while (videoOn || audioOn) {
    // The flag is tested before the call and then takes its result, so a decoder that has ended is
    // not asked again while the other goes on.
    if (videoOn && (videoOn = video.Next(picture, vs, vt) == EDecodeResult::Sample)) ++frames;
    if (audioOn && (audioOn = audio.Next(sound, bytes, as, at) == EDecodeResult::Sample))
      samples += bytes / audio.BlockAlign();
  }
  EXPECT_EQ(frames, 50u);
  // 96000 frames are 2 s at 48 kHz, matching the 50 pictures at 25 fps.
  EXPECT_NEAR(double(samples), 96000.0, 1920.0);
}
