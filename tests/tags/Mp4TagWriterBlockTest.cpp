// The metadata block: udta, meta, hdlr, ilst and the items, compared whole with blocks built
// independently from the format's layout.
#include "tags/Mp4TagWriter.h"

#include "AtomBuilder.h"
#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "tags/AtomWriter.h"
#include "tags/MemoryTagFile.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

namespace {

using namespace atoms;

Bytes Build(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  CLookupList tags;
  for (const auto& [key, value] : pairs) tags.Set(key, value);
  CMp4TagWriter writer;
  CByteBuffer block;
  EXPECT_TRUE(writer.BuildUserData(tags, block));
  return Bytes(block.Data(), block.Data() + block.Length());
}

Bytes BE32Bytes(std::uint32_t v) {
  Bytes b;
  PutBE32(b, v);
  return b;
}

// The layout every block shares: udta > meta (version 0) > the 'mdir' handler > ilst.
Bytes Expected(const Bytes& items) {
  const Bytes handler = Atom("hdlr", Cat({Bytes(4, 0), Bytes(4, 0), Text("mdir"), Bytes(14, 0)}));
  return Atom("udta", Atom("meta", Cat({Bytes(4, 0), handler, Atom("ilst", items)})));
}

// An item with its one data atom: indicator 1 for text, 0 for numbers, locale 0.
Bytes Item(const std::string& type, std::uint32_t indicator, const Bytes& payload) {
  return Atom(type.c_str(), Atom("data", Cat({BE32Bytes(indicator), Bytes(4, 0), payload})));
}

// The first byte of the player's own item types.
const std::string kCopyright = "\xA9";

class Mp4TagBlockTest : public ::testing::Test {
 protected:
  CTagMaps m_maps;
};

TEST_F(Mp4TagBlockTest, OneTitleGivesNinetyBytes) {
  const Bytes b = Build({{"TT2", "Tune"}});
  EXPECT_EQ(b, Expected(Item(kCopyright + "nam", 1, Text("Tune"))));
  EXPECT_EQ(b.size(), 90u);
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
    EXPECT_EQ(Build({{"TRK", c.value}}),
              Expected(Item("trkn", 0, Bytes{0, 0, c.high, c.low, 0, 0, 0, 0})));
  }
}

TEST_F(Mp4TagBlockTest, KeysWithoutMp4TypeGiveEmptyItemList) {
  EXPECT_EQ(Build({{"TLA", "en"}, {"WCP", "http://example.org"}, {"ZZZ", "?"}}), Expected({}));
  EXPECT_TRUE(Build({}).empty());
}

TEST_F(Mp4TagBlockTest, ItemsFollowListOrderAndArtistsUsePlayerTypes) {
  EXPECT_EQ(Build({{"TP1", "Ann"}, {"TLA", "en"}, {"TP2", "Bo"}, {"COM", ""}}),
            Expected(Cat({Item(kCopyright + "ART", 1, Text("Ann")), Item("aART", 1, Text("Bo")),
                          Item(kCopyright + "cmt", 1, {})})));
}

TEST(Mp4TagBlockNoTableTest, WithoutCurrentTableNoItems) {
  ASSERT_EQ(CTagMaps::Current(), nullptr);
  EXPECT_EQ(Build({{"TT2", "Tune"}}), Expected({}));
}

// An item whose bytes cannot be added fails the whole block: nothing half-built is kept,
// and nothing is written into the file.
class CUnbuildableItemWriter : public CMp4TagWriter {
 public:
  void AppendItem(const CLookupEntry&, CAtomWriter& block) override {
    static const BYTE byte = 0;
    block.Bytes(&byte, std::size_t{1} << 32);  // more than a block can hold
  }
};

TEST_F(Mp4TagBlockTest, ABlockThatCannotBeBuiltLeavesTheBufferAndTheFileAlone) {
  CLookupList tags;
  tags.Set("TT2", "Tune");
  CUnbuildableItemWriter writer;
  CByteBuffer block;
  block.Append("kept", 4);
  EXPECT_FALSE(writer.BuildUserData(tags, block));
  EXPECT_EQ(Bytes(block.Data(), block.Data() + block.Length()), Text("kept"));

  const Bytes file = Cat({Ftyp(), Mdat(), Moov()});
  CMemoryTagFile memory(file);
  EXPECT_EQ(writer.WriteTagsToFile(tags, memory), EMp4TagResult::kNoMemory);
  EXPECT_EQ(memory.Bytes(), file);
  EXPECT_EQ(memory.WriteCount(), 0);
}

}  // namespace
