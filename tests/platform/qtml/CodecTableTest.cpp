// The codec table row by row: each row's facts as the image compressor and the movie export
// components' plans find them. (The exported files are checked in CodecTableExportTest.cpp,
// the program's choice list in the application's own tests.)

#include "codec/VideoEncoder.h"
#include "export/ExportPlan.h"
#include "export/ExportProfile.h"
#include "qtml/QTCodecTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace qtml;

namespace {

std::string Name(CodecType type) {
  return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

// A picture the rule takes whose sides are as little round as the rule allows, and one it
// refuses (none for a codec that takes any).
struct SSides {
  std::pair<int, int> taken;
  std::pair<int, int> refused;
};

SSides SidesFor(EQTCodecSides rule) {
  switch (rule) {
    case EQTCodecSides::any:
      return {{175, 143}, {0, 0}};
    case EQTCodecSides::even:
      return {{174, 142}, {175, 144}};
    case EQTCodecSides::multipleOf4:
      return {{172, 140}, {174, 144}};
    case EQTCodecSides::h263Sizes:
      return {{128, 96}, {174, 142}};
  }
  return {};
}

std::vector<std::uint8_t> Bgra(int width, int height) {
  std::vector<std::uint8_t> bytes(size_t(width) * height * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 7 + i / 711) & 0xFF);
  return bytes;
}

struct SEncoded {
  OSErr open = noErr;
  std::vector<std::uint8_t> description;
  std::vector<std::uint8_t> frame;
};

SEncoded Encode(CodecType type, int width, int height, CodecQ quality) {
  SEncoded result;
  CVideoEncoderSettings s;
  s.codecType = type;
  s.width = width;
  s.height = height;
  s.quality = quality;
  std::unique_ptr<CVideoEncoder> encoder = CVideoEncoder::Open(s, result.open);
  if (!encoder) return result;
  result.description = encoder->Description();
  std::vector<std::uint8_t> picture = Bgra(width, height);
  bool sync = false;
  EXPECT_EQ(encoder->Encode({picture.data(), width * 4, width, height, k32BGRAPixelFormat},
                            result.frame, sync),
            noErr);
  EXPECT_TRUE(sync) << "the first frame is a key frame";
  return result;
}

// The types of the atoms after the description's fixed part.
std::vector<std::string> Extensions(const std::vector<std::uint8_t>& description) {
  std::vector<std::string> types;
  for (size_t at = sizeof(ImageDescription); at + 8 <= description.size();) {
    std::uint32_t size = std::uint32_t(description[at]) << 24 | description[at + 1] << 16 |
                         description[at + 2] << 8 | description[at + 3];
    types.push_back(std::string(description.begin() + std::ptrdiff_t(at + 4),
                                description.begin() + std::ptrdiff_t(at + 8)));
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST(CodecTable, EachRowIsTheCompressorsCodec) {
  for (const SQTCodec& row : kQTCodecs) {
    SCOPED_TRACE(Name(row.type));
    const SSides sides = SidesFor(row.sides);
    const auto [width, height] = sides.taken;
    const SEncoded normal = Encode(row.type, width, height, codecNormalQuality);
    ASSERT_EQ(normal.open, noErr);
    EXPECT_FALSE(normal.frame.empty());
    if (sides.refused.first != 0) {
      EXPECT_EQ(
          Encode(row.type, sides.refused.first, sides.refused.second, codecNormalQuality).open,
          codecSizeErr);
    }

    ImageDescription d;
    ASSERT_GE(normal.description.size(), sizeof d);
    std::memcpy(&d, normal.description.data(), sizeof d);
    EXPECT_EQ(d.cType, row.type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.name + 1), d.name[0]),
              row.compressorName);
    EXPECT_EQ(d.depth, row.pixels == EQTCodecPixels::rgb555 ? 16 : 24);
    std::vector<std::string> extensions = Extensions(normal.description);
    const char* own = row.extension == EQTCodecExtension::avcC   ? "avcC"
                      : row.extension == EQTCodecExtension::esds ? "esds"
                                                                 : nullptr;
    for (const char* type : {"avcC", "esds"}) {
      const bool has = std::count(extensions.begin(), extensions.end(), type) == 1;
      EXPECT_EQ(has, own != nullptr && std::strcmp(own, type) == 0) << type;
    }

    // Quality changes the bytes exactly where the row says it is measured.
    const SEncoded low = Encode(row.type, width, height, codecLowQuality);
    const SEncoded high = Encode(row.type, width, height, codecMaxQuality);
    EXPECT_EQ(low.frame != high.frame, row.quality != EQTCodecQuality::none)
        << low.frame.size() << " and " << high.frame.size() << " bytes";
  }
  OSErr err = noErr;
  CVideoEncoderSettings unknown;
  unknown.codecType = QTFourCC("zzzz");
  unknown.width = 160;
  unknown.height = 120;
  EXPECT_EQ(CVideoEncoder::Open(unknown, err), nullptr);
  EXPECT_EQ(err, noCodecErr);
}

TEST(CodecTable, EachRowIsAMovieComponentsCodecWithItsSides) {
  const SExportProfile& movie = ProfileMovie();
  EXPECT_EQ(movie.codecs.size(), std::size(kQTCodecs));
  for (const SQTCodec& row : kQTCodecs) {
    SCOPED_TRACE(Name(row.type));
    EXPECT_TRUE(IsKnownCodecType(row.type));
    auto rule = std::find_if(movie.codecs.begin(), movie.codecs.end(),
                             [&](const SVideoCodecRule& r) { return r.codec == row.type; });
    ASSERT_NE(rule, movie.codecs.end());
    EXPECT_EQ(rule->exactSizes, row.sides == EQTCodecSides::h263Sizes);
    EXPECT_EQ(rule->byDefault, row.type == kH264CodecType);

    // A source of sides neither a multiple of 4 nor odd, and an odd one: the plan keeps the
    // codec and gives it sides it takes, never odd ones.
    for (auto [w, h] : {std::pair{178, 146}, {177, 145}}) {
      SVideoRequest r;
      r.width = std::uint16_t(row.sides == EQTCodecSides::h263Sizes ? 176 : w);
      r.height = std::uint16_t(row.sides == EQTCodecSides::h263Sizes ? 144 : h);
      r.rate = 15;
      r.codec = row.type;
      SVideoPlan plan;
      ASSERT_EQ(PlanVideo(movie, r, plan), noErr);
      EXPECT_EQ(plan.codec, row.type);
      const int unit = row.sides == EQTCodecSides::multipleOf4 ? 4 : 2;
      EXPECT_EQ(plan.width, r.width / unit * unit) << r.width;
      EXPECT_EQ(plan.height, r.height / unit * unit) << r.height;
    }
  }
  EXPECT_FALSE(IsKnownCodecType(QTFourCC("zzzz")));
  EXPECT_FALSE(IsKnownCodecType(0));
}

}  // namespace
