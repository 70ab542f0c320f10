// The metadata block: udta, meta, hdlr, ilst and the items, byte by byte.
#include "tags/Mp4TagWriter.h"

#include "AtomBuilder.h"
#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

namespace {

using atoms::BE32;
using atoms::Bytes;
using atoms::TypeAt;

Bytes Build(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  CLookupList tags;
  for (const auto& [key, value] : pairs) tags.Set(key, value);
  CMp4TagWriter writer;
  CByteBuffer block;
  writer.BuildUserData(tags, block);
  return Bytes(block.Data(), block.Data() + block.Length());
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + at, b.begin() + at + n);
}

class Mp4TagBlockTest : public ::testing::Test {
 protected:
  CTagMaps mMaps;
};

TEST_F(Mp4TagBlockTest, OneTitleGivesNinetyBytes) {
  Bytes b = Build({{"TT2", "Tune"}});
  ASSERT_EQ(b.size(), 90u);
  EXPECT_EQ(BE32(b, 0), 90u);
  EXPECT_EQ(TypeAt(b, 4), "udta");
  EXPECT_EQ(BE32(b, 8), 82u);
  EXPECT_EQ(TypeAt(b, 12), "meta");
  EXPECT_EQ(BE32(b, 16), 0u);
  EXPECT_EQ(BE32(b, 20), 34u);
  EXPECT_EQ(TypeAt(b, 24), "hdlr");
  EXPECT_EQ(BE32(b, 28), 0u);
  EXPECT_EQ(BE32(b, 32), 0u);
  EXPECT_EQ(TypeAt(b, 36), "mdir");
  EXPECT_EQ(Slice(b, 40, 14), Bytes(14, 0));
  EXPECT_EQ(BE32(b, 54), 36u);
  EXPECT_EQ(TypeAt(b, 58), "ilst");
  EXPECT_EQ(BE32(b, 62), 28u);
  EXPECT_EQ(BE32(b, 66), 0xA96E616Du);
  EXPECT_EQ(BE32(b, 70), 20u);
  EXPECT_EQ(TypeAt(b, 74), "data");
  EXPECT_EQ(BE32(b, 78), 1u);
  EXPECT_EQ(BE32(b, 82), 0u);
  EXPECT_EQ(TypeAt(b, 86), "Tune");
}

TEST_F(Mp4TagBlockTest, TrackNumberIsNumericItem) {
  struct Case {
    const char* value;
    std::uint8_t high, low;
  };
  const Case cases[] = {
      {"7", 0x00, 0x07},       {"70000", 0x11, 0x70},
      {"  12/15", 0x00, 0x0C}, {"+3", 0x00, 0x03},
      {"-1", 0xFF, 0xFF},      {"x7", 0x00, 0x00},
      {"", 0x00, 0x00},        {"99999999999999999999", 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b = Build({{"TRK", c.value}});
    ASSERT_EQ(b.size(), 62u + 32u);
    EXPECT_EQ(BE32(b, 62), 32u);
    EXPECT_EQ(TypeAt(b, 66), "trkn");
    EXPECT_EQ(BE32(b, 70), 24u);
    EXPECT_EQ(TypeAt(b, 74), "data");
    EXPECT_EQ(BE32(b, 78), 0u);
    EXPECT_EQ(Slice(b, 86, 8), (Bytes{0, 0, c.high, c.low, 0, 0, 0, 0}));
  }
}

TEST_F(Mp4TagBlockTest, KeysWithoutMp4TypeGiveEmptyItemList) {
  Bytes b = Build({{"TLA", "en"}, {"WCP", "http://example.org"}, {"ZZZ", "?"}});
  ASSERT_EQ(b.size(), 62u);
  EXPECT_EQ(BE32(b, 0), 62u);
  EXPECT_EQ(BE32(b, 8), 54u);
  EXPECT_EQ(BE32(b, 54), 8u);
  EXPECT_EQ(TypeAt(b, 58), "ilst");
  EXPECT_TRUE(Build({}).empty());
}

TEST_F(Mp4TagBlockTest, ItemsFollowListOrderAndArtistsUsePlayerTypes) {
  Bytes b = Build({{"TP1", "Ann"}, {"TLA", "en"}, {"TP2", "Bo"}, {"COM", ""}});
  std::size_t at = 62;
  const std::pair<const char*, const char*> want[] = {{"\xA9"
                                                       "ART",
                                                       "Ann"},
                                                      {"aART", "Bo"},
                                                      {"\xA9"
                                                       "cmt",
                                                       ""}};
  for (const auto& [type, value] : want) {
    const std::size_t n = std::string(value).size();
    ASSERT_LE(at + 24 + n, b.size());
    EXPECT_EQ(BE32(b, at), 24 + n);
    EXPECT_EQ(TypeAt(b, at + 4), type);
    EXPECT_EQ(BE32(b, at + 16), 1u) << type;
    EXPECT_EQ(std::string(b.begin() + at + 24, b.begin() + at + 24 + n), value);
    at += 24 + n;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(BE32(b, 54), b.size() - 54);
}

TEST(Mp4TagBlockNoTableTest, WithoutCurrentTableNoItems) {
  ASSERT_EQ(CTagMaps::Current(), nullptr);
  EXPECT_EQ(Build({{"TT2", "Tune"}}).size(), 62u);
}

}  // namespace
