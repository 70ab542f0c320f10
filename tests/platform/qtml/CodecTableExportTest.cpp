// The codec table row by row as the movie export component writes it: each codec the
// settings name is the file's, in the pixel format the row gives its encoder and with the
// sides the row's rule gives the picture.

#include "ExportTestSupport.h"
#include "qtml/QTCodecTable.h"
#include "qtml/QTMovieExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

using namespace qtmltest;

namespace {

// As ffprobe names the row's pixels: what the file's decoder hands out.
const char* ProbedPixels(EQTCodecPixels pixels) {
  switch (pixels) {
    case EQTCodecPixels::rgb24:
      return "rgb24";
    case EQTCodecPixels::rgb555:
      return "rgb555le";
    case EQTCodecPixels::yuv420p:
      return "yuv420p";
    case EQTCodecPixels::yuvj420p:
      return "yuvj420p";
    case EQTCodecPixels::yuv410p:
      return "yuv410p";
  }
  return "";
}

class CodecTableExport : public MovieTest {};

TEST_F(CodecTableExport, EachRowIsTheMovieFilesCodec) {
  for (const SQTCodec& row : kQTCodecs) {
    const std::string tag{char(row.type >> 24), char(row.type >> 16), char(row.type >> 8),
                          char(row.type)};
    SCOPED_TRACE(tag);
    SVideoSource video;
    // Sides that are even but no multiple of 4; H.263 takes only its own.
    const bool h263 = row.sides == EQTCodecSides::h263Sizes;
    video.width = h263 ? 176 : 178;
    video.height = h263 ? 144 : 146;
    video.rate = 15;
    video.frames = 3;
    video.codec = row.type;
    const std::string path = PathOf("codec" + std::to_string(row.type) + ".mov");
    ASSERT_EQ(Export(kQTFileTypeMovie, path, &video, nullptr).result, noErr);

    auto p = Probe(path);
    EXPECT_EQ(p["v.codec_tag_string"], tag);
    EXPECT_EQ(p["v.pix_fmt"], ProbedPixels(row.pixels));
    const int unit = row.sides == EQTCodecSides::multipleOf4 ? 4 : 2;
    EXPECT_EQ(ProbeNumber(p, "v.width"), video.width / unit * unit);
    EXPECT_EQ(ProbeNumber(p, "v.height"), video.height / unit * unit);
    EXPECT_EQ(ProbeNumber(p, "v.nb_frames"), 3);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// The codecs a movie takes at a fixed quantiser scale: the codec quality chooses it, so a
// finer quality makes larger frames.
TEST_F(CodecTableExport, QuantiserScaleCodecsTakeTheQuality) {
  for (OSType codec : {kJPEGCodecType, kSorensonCodecType, kCinepakCodecType}) {
    SCOPED_TRACE(codec);
    std::uintmax_t bytes[2] = {};
    const std::uint32_t qualities[2] = {256, 1023};
    for (int i = 0; i < 2; ++i) {
      SVideoSource video;
      video.width = 176;
      video.height = 144;
      video.rate = 15;
      video.frames = 5;
      video.codec = codec;
      video.quality = qualities[i];
      const std::string path = PathOf("quality" + std::to_string(i) + ".mov");
      ASSERT_EQ(Export(kQTFileTypeMovie, path, &video, nullptr).result, noErr);
      bytes[i] = std::filesystem::file_size(path);
    }
    EXPECT_GT(double(bytes[1]), 1.2 * double(bytes[0])) << "bytes at the finest and a low quality";
  }
}

// Codecs whose encoders hold no bit rate meet the one asked for within 1.2 x, frame by frame:
// rates these pictures at 320x240 and 15 fps can come down to, where the encoders' own made
// 484 kbit/s of Sorenson whatever was asked, and Cinepak 1143.
TEST_F(CodecTableExport, PerFrameRateCodecsMeetTheBitRate) {
  const std::pair<CodecType, std::int32_t> cases[] = {
      {kSorensonCodecType, 300000}, {kJPEGCodecType, 300000}, {kCinepakCodecType, 800000}};
  for (const auto& [codec, bitRate] : cases) {
    const SQTCodec* row = QTFindCodec(codec);
    ASSERT_NE(row, nullptr);
    SCOPED_TRACE(row->what);
    EXPECT_EQ(row->rate, EQTCodecRate::perFrame);
    SVideoSource video;
    video.rate = 15;
    video.frames = 30;
    video.codec = codec;
    video.bitRate = bitRate;
    const std::string path = PathOf("rate" + std::to_string(codec) + ".mov");
    ASSERT_EQ(Export(kQTFileTypeMovie, path, &video, nullptr).result, noErr);
    const double bits = 8.0 * double(std::filesystem::file_size(path));
    EXPECT_LE(bits / (video.frames / video.rate), 1.2 * video.bitRate);
  }
}

}  // namespace
