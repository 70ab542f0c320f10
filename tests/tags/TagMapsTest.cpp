/*
 * Checks the tables that translate three-letter tag keys to and from container type codes, WM
 * names, frame ids, display names and genre numbers. The lookup tests run lists of cases through a
 * fresh CTagMaps and label each failure with its case, while the walk test steps through the same
 * data by index. The last test covers state the instances share: which live table
 * CTagMaps::Current() returns. It needs no other table alive when it starts, which holds because
 * the other tests here keep theirs as locals.
 */
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A type is four characters packed with the first in the highest byte: A9 is ©, then 41 52 54
// spell ART. The album artist's type differs in the first byte alone.
constexpr DWORD kArtist = 0xA9415254;       // ©ART
constexpr DWORD kAlbumArtist = 0x61415254;  // aART

TEST(TagMapsTest, TypesByKey) {
  CTagMaps maps;
  struct Case {
    const char* key;
    DWORD quickTime;
    DWORD mp4;
    DWORD asset;
  };
  // Zero means the key has no type in that container; unknown, empty and null keys give the same
  // answer.
  const Case cases[] = {
      {"TRK", 0xA974726B, 0x74726B6E, 0},     // text ©trk in QuickTime, numeric trkn in MP4
      {"TP1", kArtist, kArtist, 0x70657266},  // ©ART the artist, aART the album artist; perf
      {"TP2", kAlbumArtist, kAlbumArtist, 0},
      {"COM", 0xA9636D74, 0xA9636D74, 0x64736370},  // the earlier of two rows wins; dscp
      {"TCO", 0xA967656E, 0xA967656E, 0x676E7265},  // gnre
      {"TT2", 0xA96E616D, 0xA96E616D, 0x7469746C},  // titl
      {"TYE", 0xA9646179, 0xA9646179, 0x79727263},  // yrrc
      {"TCM", 0xA9777274, 0xA9777274, 0},           // ©wrt: what readers show as the composer
      {"TXT", 0, 0, 0x61757468},  // the writer: no item readers take for the composer; auth
      {"TOT", 0, 0, 0},           // ©src reads as "Distributed by"
      {"WCP", 0, 0, 0},
      {"TLA", 0, 0, 0},
      {"XYZ", 0, 0, 0},
      {"", 0, 0, 0},
      {nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // One row's key is null, so the trace substitutes printable text for it.
    SCOPED_TRACE(c.key ? c.key : "(null)");
    EXPECT_EQ(maps.GetQuickTimeType(c.key), c.quickTime);
    EXPECT_EQ(maps.GetMp4Type(c.key), c.mp4);
    EXPECT_EQ(maps.Get3gppAssetType(c.key), c.asset);
  }
}

TEST(TagMapsTest, TextLookups) {
  CTagMaps maps;
  struct Case {
    const char* what;
    // Held as std::string so that == against the literal compares characters, not pointers.
    std::string got;
    const char* want;
  };
  // Several names can lead to one key, but a key gives back a single name: WM/Comments and
  // Description both yield COM, and COM yields Description. A failed lookup compares equal to an
  // empty string.
  const Case cases[] = {
      {"WM/Comments", maps.KeyFromWmName("WM/Comments"), "COM"},
      {"Description", maps.KeyFromWmName("Description"), "COM"},
      {"WM/GenreID", maps.KeyFromWmName("WM/GenreID"), "TCO"},
      {"wm name of COM", maps.WmNameFromKey("COM"), "Description"},
      {"wm name of TCO", maps.WmNameFromKey("TCO"), "WM/Genre"},
      {"TCON", maps.KeyFromFrameId("TCON"), "TCO"},
      {"frame of TRK", maps.FrameIdFromKey("TRK"), "TRCK"},
      {"frame of COM", maps.FrameIdFromKey("COM"), "COMM"},
      {"display of WAR", maps.DisplayNameFromKey("WAR"), "Arist URL"},
      {"Album Artist", maps.KeyFromDisplayName("Album Artist"), "TP2"},
      {"qt ©des", maps.KeyFromQuickTimeType(0xA9646573), "COM"},
      {"mp4 genr", maps.KeyFromMp4Type(0x67656E72), "TCO"},
      {"mp4 ©ART", maps.KeyFromMp4Type(kArtist), "TP1"},
      {"mp4 aART", maps.KeyFromMp4Type(kAlbumArtist), "TP2"},
      {"qt ©ART", maps.KeyFromQuickTimeType(kArtist), "TP1"},
      {"qt aART", maps.KeyFromQuickTimeType(kAlbumArtist), "TP2"},
      {"qt ©aut", maps.KeyFromQuickTimeType(0xA9617574), ""},
      {"mp4 ©trk", maps.KeyFromMp4Type(0xA974726B), ""},
      {"unknown frame", maps.KeyFromFrameId("XXXX"), ""},
      {"null wm name", maps.KeyFromWmName(nullptr), ""},
      {"null key", maps.DisplayNameFromKey(nullptr), ""},
      {"case differs", maps.KeyFromDisplayName("title"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

TEST(TagMapsTest, Genres) {
  CTagMaps maps;
  const std::pair<const char*, const char*> names[] = {
      {"0", "Blues"},        {"29", "Jazz+Funk"},   {"40", "AlternRock"},  {"67", "Psychadelic"},
      {"78", "Rock & Roll"}, {"85", "Bebob"},       {"90", "Avantgarde"},  {"100", "Humour"},
      {"123", "Acapella"},   {"124", "Euro-House"}, {"125", "Dance Hall"}, {"RX", "Remix"},
      {"CR", "Cover"},
  };
  // Each pair must hold in both directions, spelling included, so correcting a name in the table
  // breaks the reverse lookup here.
  for (const auto& [number, name] : names) {
    EXPECT_STREQ(maps.GenreFromNumber(number), name) << number;
    EXPECT_STREQ(maps.NumberFromGenre(name), number) << name;
  }
  // One past the highest number, 125. Numbers match as text, so 067 finds nothing although 67
  // does.
  EXPECT_STREQ(maps.GenreFromNumber("126"), "");
  EXPECT_STREQ(maps.GenreFromNumber("067"), "");
  EXPECT_STREQ(maps.GenreFromNumber(nullptr), "");
  EXPECT_STREQ(maps.NumberFromGenre("Psychedelic"), "");
}

TEST(TagMapsTest, WalksInInsertionOrder) {
  CTagMaps maps;
  ASSERT_EQ(maps.DisplayNameCount(), 28);  // two rows carry no display name
  EXPECT_STREQ(maps.DisplayNameAt(0), "Artist");
  EXPECT_STREQ(maps.DisplayNameAt(10), "Composer");
  EXPECT_STREQ(maps.DisplayNameAt(27), "Year");
  EXPECT_STREQ(maps.DisplayNameAt(28), "");
  EXPECT_STREQ(maps.DisplayNameAt(-1), "");

  ASSERT_EQ(maps.QuickTimeTypeCount(), 14);
  ASSERT_EQ(maps.Mp4TypeCount(), 14);
  DWORD type = 0;
  const char* key = nullptr;
  // Asserted, because the checks that follow read what the call stored in type and key.
  ASSERT_TRUE(maps.Mp4TypeAt(0, type, key));
  EXPECT_EQ(type, kArtist);
  EXPECT_STREQ(key, "TP1");
  ASSERT_TRUE(maps.Mp4TypeAt(12, type, key));
  EXPECT_EQ(type, 0x74726B6Eu);
  EXPECT_STREQ(key, "TRK");
  ASSERT_TRUE(maps.QuickTimeTypeAt(12, type, key));
  EXPECT_EQ(type, 0xA974726Bu);
  // These bytes spell genr, a second type for TCO beside the ©gen that the forward lookup returns,
  // so the walk shows rows a lookup by key does not.
  ASSERT_TRUE(maps.QuickTimeTypeAt(10, type, key));
  EXPECT_EQ(type, 0x67656E72u);
  EXPECT_STREQ(key, "TCO");
  // With 14 entries the last valid index is 13.
  EXPECT_FALSE(maps.QuickTimeTypeAt(14, type, key));
  EXPECT_FALSE(maps.Mp4TypeAt(-1, type, key));

  // Numbers 0 to 125 make 126 entries, where index and number agree at both ends; RX and CR
  // follow, giving 128.
  ASSERT_EQ(maps.GenreCount(), 128);
  EXPECT_STREQ(maps.GenreAt(0), "Blues");
  EXPECT_STREQ(maps.GenreAt(125), "Dance Hall");
  EXPECT_STREQ(maps.GenreAt(126), "Remix");
  EXPECT_STREQ(maps.GenreAt(127), "Cover");
  EXPECT_STREQ(maps.GenreAt(128), "");
}

TEST(TagMapsTest, TheFirstTableIsCurrentAndTheRolePassesToTheOldestSurvivor) {
  ASSERT_EQ(CTagMaps::Current(), nullptr);
  auto first = std::make_unique<CTagMaps>();
  EXPECT_EQ(CTagMaps::Current(), first.get());
  auto second = std::make_unique<CTagMaps>();
  EXPECT_EQ(CTagMaps::Current(), first.get());

  // Destroying a table that is not current leaves the role where it is.
  second.reset();
  EXPECT_EQ(CTagMaps::Current(), first.get());
  auto third = std::make_unique<CTagMaps>();
  auto fourth = std::make_unique<CTagMaps>();
  // A filter whose table was not current must not lose its tags when the first filter goes.
  first.reset();
  // Third was created before fourth, so it inherits the role.
  EXPECT_EQ(CTagMaps::Current(), third.get());
  third.reset();
  EXPECT_EQ(CTagMaps::Current(), fourth.get());
  fourth.reset();
  EXPECT_EQ(CTagMaps::Current(), nullptr);

  // Once no table is left, the next one created becomes current again.
  CTagMaps fifth;
  EXPECT_EQ(CTagMaps::Current(), &fifth);
}

}  // namespace
