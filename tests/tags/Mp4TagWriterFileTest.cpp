// Editing files: the room a movie atom has where it is, the move to the end of a file that is
// someone's already, the move before the media of a file being made, what the old user data
// keeps, and the files the writer leaves alone.
#include "tags/Mp4TagWriter.h"

#include "AtomBuilder.h"
#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "support/TempFolder.h"
#include "tags/AtomWriter.h"
#include "tags/MemoryTagFile.h"
#include "tags/TagMaps.h"
#include "tags/fuzz/Mp4TagWriterCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace atoms;
using P = EMp4TagPlacement;
using mp4check::Slice;

// The types of the top-level atoms, "ftyp moov free mdat".
std::string Layout(const Bytes& b) {
  // An atom's type follows its 4-byte size, hence offset + 4. Bytes that do not divide into atoms
  // give a text that no expected layout equals, so the comparison fails with a readable message.
  std::string layout;
  auto top = mp4check::TopLevel(b);
  if (!top) return "(no top level)";
  for (const auto& a : *top) layout += (layout.empty() ? "" : " ") + TypeAt(b, a.offset + 4);
  return layout;
}

// Gives the first atom of the type. A missing one comes back as all zeros, which no real atom has,
// as its size is at least 8; two missing atoms would have equal offsets, so compare offsets where
// the atom is known to be there.
mp4check::TopAtom Find(const Bytes& b, const char* type) {
  auto top = mp4check::TopLevel(b);
  if (top)
    for (const auto& a : *top)
      if (TypeAt(b, a.offset + 4) == type) return a;
  return {0, 0, 0};
}

// The default tags are one text item and one numeric item, so both forms go through most edits
// here. With the 'isom' brand they make a block of 122 bytes: the 90 of a lone "Tune" title and 32
// for the track number.
class Mp4TagWriterFileTest : public ::testing::Test {
 protected:
  Mp4TagWriterFileTest() {
    m_tags.Set("TT2", "Tune");
    m_tags.Set("TRK", "7");
  }
  // The item list's items for m_tags, as the checks look for them.
  Bytes Items() {
    // AppendItemList writes the whole list atom, so the first 8 bytes, its header, are left off.
    // The items come from the writer itself and from m_tags as it is at the time of the call: the
    // tests here check where the items end up, while the block tests check their bytes.
    CByteBuffer list;
    CAtomWriter w(list);
    m_writer.AppendItemList(m_tags, w);
    return Bytes(list.Data() + 8, list.Data() + list.Length());
  }
  // Edits a copy in memory and hands back its bytes whatever the result was, so a refused edit can
  // be compared with the input too.
  EMp4TagResult Run(const Bytes& in, Bytes& out, P placement = P::kKeepInPlace) {
    CMemoryTagFile file(in);
    EMp4TagResult result = m_writer.WriteTagsToFile(m_tags, file, placement);
    out = file.Bytes();
    return result;
  }

  // The item types are looked up in the current table; without one the item list would be empty.
  CTagMaps m_maps;
  CLookupList m_tags;
  CMp4TagWriter m_writer;
  CTempFolder m_folder;
};

// Media at 200 bytes past the file's start, whatever comes before it.
const Bytes kMdat = Mdat(200);

TEST_F(Mp4TagWriterFileTest, TagsThatFitTheRoomKeepTheMovieAtomWhereItIs) {
  // This udta takes 316 bytes, 300 of filler and two headers, which is more than the 122 the new
  // one needs. Its item has the title's type, so it is replaced and not carried over.
  const Bytes oldTags = Atom("udta", Atom("\xA9nam", Filler(300, 5)));
  struct Case {
    const char* name;
    Bytes in;
    const char* layout;
  };
  const Case cases[] = {
      {"free-after-moov", Cat({Ftyp(), Moov(), Atom("free", Bytes(400)), kMdat}),
       "ftyp moov free mdat"},
      {"old-udta-ends-moov", Cat({Ftyp(), Moov({Trak({}), oldTags}), kMdat}),
       "ftyp moov free mdat"},
      {"moov-last", Cat({Ftyp(), kMdat, Moov({oldTags, Trak({})})}), "ftyp mdat moov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& in = c.in;
    for (P placement : {P::kKeepInPlace, P::kHeaderFirst}) {
      Bytes out;
      // Asked for the header first, a movie atom behind the media does move.
      // HeaderFirstPutsTheMovieAtomBeforeTheMedia covers that.
      if (std::string(c.name) == "moov-last" && placement == P::kHeaderFirst) continue;
      ASSERT_EQ(Run(in, out, placement), EMp4TagResult::kWritten);
      EXPECT_EQ(Layout(out), c.layout);
      // The offset tells that the atom itself stayed; the layout alone would not show a shift by a
      // few bytes.
      EXPECT_EQ(Find(out, "moov").offset, Find(in, "moov").offset);
      EXPECT_EQ(Find(out, "mdat").offset, Find(in, "mdat").offset) << "the media stays";
      EXPECT_EQ(mp4check::CheckKept(in, out, Find(in, "moov"), Items()), "");
    }
  }
}

TEST_F(Mp4TagWriterFileTest, RoomTheBlockFillsExactlyLeavesNoFreeAtomAndLessRoomIsNoRoom) {
  // The udta the writer makes, from a movie atom that is last.
  Bytes last;
  // A movie atom at the end of the file can grow without moving, so the difference in its size
  // below is exactly the new udta, as Moov() has none.
  ASSERT_EQ(Run(Cat({Ftyp(), kMdat, Moov()}), last), EMp4TagResult::kWritten);
  const auto moov = Find(last, "moov");
  const std::size_t block = moov.size - Moov().size();
  // With a block of 122 bytes the rooms are 122, 126 and 130. The first is used up, the last
  // leaves 8 bytes, just enough for an empty free atom, and the middle one leaves 4, too few for a
  // header.
  for (std::size_t room : {block, block + 4, block + 8}) {
    SCOPED_TRACE(room);
    const Bytes in =
        Cat({Ftyp(), Moov(), RawAtom(std::uint32_t(room), "free", Bytes(room - 8)), kMdat});
    Bytes out;
    // With 4 bytes left over the edit still succeeds, but by moving the movie atom to the end. The
    // first free atom is then its old place, the second the room that was there before, and the
    // last the new room behind it.
    ASSERT_EQ(Run(in, out), EMp4TagResult::kWritten);
    // Room left over that no free atom can hold is no room.
    EXPECT_EQ(Layout(out), room == block       ? "ftyp moov mdat"
                           : room == block + 8 ? "ftyp moov free mdat"
                                               : "ftyp free free mdat moov free");
  }
}

TEST_F(Mp4TagWriterFileTest, TagsThatDoNotFitMoveTheMovieAtomToTheEndAndTheNextEditFits) {
  // The media follows the movie atom directly, so there is no room to grow into.
  const Bytes moov = Moov({Trak({0})});
  const Bytes in = Cat({Ftyp(), moov, kMdat});
  const std::string path = m_folder.File("moov-before-mdat.mp4");
  ASSERT_TRUE(WriteAll(path, in));

  ASSERT_EQ(m_writer.WriteTags(m_tags, path.c_str()), EMp4TagResult::kWritten);
  const Bytes once = ReadAll(path);
  EXPECT_EQ(Layout(once), "ftyp free mdat moov free");
  // CheckKept takes the old movie atom's place in the input, so it can compare the two files
  // although the atom has moved.
  EXPECT_EQ(mp4check::CheckKept(in, once, Find(in, "moov"), Items()), "");
  EXPECT_GE(Find(once, "free").size, moov.size()) << "the old place is free";
  auto top = *mp4check::TopLevel(once);
  EXPECT_GE(top.back().size, CMp4TagWriter::kRoom) << "room for the next edit";

  // The next edit, longer, fits the room: nothing moves, the file keeps its size.
  m_tags.Set("TT2", std::string(255, 'x').c_str());
  // The block grows by 281 bytes: 251 for the longer title and 30 for the artist item, made of two
  // headers, 8 bytes of indicator and locale and 6 of text. That has to come out of the free atom
  // at the end. Items() below sees the changed tags.
  m_tags.Set("TP1", "Artist");
  ASSERT_EQ(m_writer.WriteTags(m_tags, path.c_str()), EMp4TagResult::kWritten);
  const Bytes twice = ReadAll(path);
  EXPECT_EQ(Layout(twice), "ftyp free mdat moov free");
  EXPECT_EQ(Find(twice, "moov").offset, Find(once, "moov").offset);
  EXPECT_EQ(twice.size(), once.size());
  EXPECT_EQ(mp4check::CheckKept(once, twice, Find(once, "moov"), Items()), "");
}

TEST_F(Mp4TagWriterFileTest, OldUserDataIsReplacedTypeByTypeAndTheRestKept) {
  const Bytes handler = Atom("hdlr", Cat({Bytes(8, 0), Text("mdir"), Bytes(14, 0)}));
  auto item = [](const char* type, const char* text) {
    return Atom(type, Atom("data", Cat({Bytes{0, 0, 0, 1}, Bytes(4, 0), Text(text)})));
  };
  // The old title has the type of a tag being written and must go; the other item has a type that
  // is not written and must stay.
  const Bytes oldTitle = item("\xA9nam", "Old title"), tool = item("\xA9too", "A muxer");
  const Bytes uuid = Atom("uuid", Filler(20, 2)), text = Atom("\xA9xyz", Filler(12, 4));
  // A meta atom with another handler is not the item list's, so it has to be kept whole next to
  // the rebuilt one.
  const Bytes other = Atom(
      "meta", Cat({Bytes(4, 0), Atom("hdlr", Cat({Bytes(8, 0), Text("ID32"), Bytes(14, 0)}))}));
  const Bytes udta = Atom(
      "udta",
      Cat({uuid, Atom("meta", Cat({Bytes(4, 0), handler, Atom("ilst", Cat({oldTitle, tool}))})),
           Atom("free", Bytes(16)), other, text}));
  // The old udta first, not in the movie atom's tail: it becomes free, its contents move on.
  const Bytes in = Cat({Ftyp(), Moov({udta, Trak({})}), Atom("free", Bytes(600)), kMdat});
  Bytes out;
  ASSERT_EQ(Run(in, out), EMp4TagResult::kWritten);
  const auto moov = Find(out, "moov");
  const Bytes movie = Slice(out, moov.offset, moov.size);
  // The walk starts at 8 to skip the movie atom's own header, and the offsets it gives count from
  // the start of this slice, not of the file.
  auto children = *mp4check::Atoms(movie, 8, movie.size());
  // The movie header, the freed place, the track and the new udta. Freeing the old place instead
  // of closing the gap leaves the track where it was within the atom.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(TypeAt(movie, children[1].offset + 4), "free") << "the old udta's place";
  EXPECT_EQ(TypeAt(movie, children[2].offset + 4), "trak");
  const Bytes newUdta = Slice(movie, children[3].offset, children[3].size);
  // The kept atoms come first in their old order and the rebuilt meta last, with the kept item
  // before the new ones. The old free atom inside the udta is dropped.
  const Bytes expected = Atom(
      "udta", Cat({uuid, other, text,
                   Atom("meta", Cat({Bytes(4, 0), handler, Atom("ilst", Cat({tool, Items()}))}))}));
  EXPECT_EQ(newUdta, expected) << "kept as they were, in order; the new title replaces the old";
}

TEST_F(Mp4TagWriterFileTest, HeaderFirstPutsTheMovieAtomBeforeTheMedia) {
  struct Case {
    const char* name;
    Bytes in;
    const char* layout;
  };
  // Chunk offsets into the media: the mdat's first payload byte, and one further in.
  auto file = [](std::initializer_list<Bytes> before, std::initializer_list<Bytes> after,
                 bool moovFirst) {
    const Bytes head = Cat(before);
    // The chunk offsets depend on the size of the movie atom that contains them. A first one with
    // two dummy entries settles that: the real one has as many entries and so the same size.
    const Bytes probeMoov = Moov({Trak({0, 0})});
    const std::uint32_t mdatAt = std::uint32_t(head.size() + (moovFirst ? probeMoov.size() : 0)) +
                                 std::uint32_t(Cat(after).size());
    // With the movie atom last, the 28-byte ftyp and the 8-byte free put the media atom at 36, so
    // the chunks are at 44 and 136. Both point into the media, so both have to follow when it
    // shifts.
    const Bytes moov = Moov({Trak({mdatAt + 8, mdatAt + 100})});
    return moovFirst ? Cat({head, moov, Cat(after), kMdat}) : Cat({head, Cat(after), kMdat, moov});
  };
  const Case cases[] = {
      {"moov-last", file({Ftyp()}, {Atom("free")}, false), "ftyp moov free free mdat"},
      {"moov-last-wide", file({Ftyp()}, {Atom("wide")}, false), "ftyp moov free wide mdat"},
      {"moov-first-no-room", file({Ftyp()}, {Atom("free")}, true), "ftyp moov free mdat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    ASSERT_EQ(Run(c.in, out, P::kHeaderFirst), EMp4TagResult::kWritten);
    EXPECT_EQ(Layout(out), c.layout);
    EXPECT_EQ(mp4check::CheckHeaderFirst(c.in, out, Find(c.in, "moov"), Items()), "");
    // Index 2 is the free atom right behind the movie atom in all three expected layouts.
    auto top = *mp4check::TopLevel(out);
    EXPECT_GE(top[2].size, CMp4TagWriter::kRoom) << "room after the movie atom";
    // The same file as someone's: the media never moves.
    ASSERT_EQ(Run(c.in, out, P::kKeepInPlace), EMp4TagResult::kWritten);
    EXPECT_EQ(Find(out, "mdat").offset, Find(c.in, "mdat").offset);
  }
}

TEST_F(Mp4TagWriterFileTest, HeaderFirstLeavesAMovieWhoseOffsetsCannotFollowWhereItCanBe) {
  // Media in another file: its offsets are not this file's to move.
  const Bytes in = Cat({Ftyp(), kMdat, Moov({Trak({40}, false)})});
  Bytes out;
  // The request to put the header first is no error here. The movie atom is already last, so it
  // grows where it is and the media and its offsets stay as they were.
  ASSERT_EQ(Run(in, out, P::kHeaderFirst), EMp4TagResult::kWritten);
  EXPECT_EQ(Layout(out), "ftyp mdat moov");
  EXPECT_EQ(mp4check::CheckKept(in, out, Find(in, "moov"), Items()), "");
}

TEST_F(Mp4TagWriterFileTest, ThreeGppFilesGetAssetBoxesBesideTheItemList) {
  CLookupList tags;
  tags.Set("TT2", "Tune");
  tags.Set("TP1", "Zo\xC3\xAB");
  tags.Set("TAL", "Album");
  tags.Set("TRK", "3");
  tags.Set("TYE", "2007");
  tags.Set("TXT", "Wy Writer");
  tags.Set("TP2", "no asset box");
  // Returns just the new udta. Moov() holds a header and one child that stays, so what the writer
  // adds begins Moov().size() bytes into the atom, wherever the atom now lies.
  auto udtaOf = [&](const char* brand) {
    CMemoryTagFile file(Cat({Ftyp(brand), Moov(), kMdat}));
    EXPECT_EQ(m_writer.WriteTagsToFile(tags, file), EMp4TagResult::kWritten);
    const Bytes& out = file.Bytes();
    const auto moov = Find(out, "moov");
    return Slice(out, moov.offset + Moov().size(), moov.size - Moov().size());
  };
  // The language code "und" packed into 16 bits, 5 for each letter counted from 1 for a: 21, 14
  // and 4 give 0x55C4.
  const Bytes und = {0x55, 0xC4};
  // The boxes differ in form. Texts have the language in front and a zero byte behind; the album
  // has the track number 3 after its zero; the year is a bare 16-bit number, 2007 being 0x07D7.
  const Bytes assets = Cat({FullAtom("titl", Cat({und, Text("Tune"), Bytes{0}})),
                            FullAtom("perf", Cat({und, Text("Zo\xC3\xAB"), Bytes{0}})),
                            FullAtom("albm", Cat({und, Text("Album"), Bytes{0, 3}})),
                            FullAtom("yrrc", Bytes{0x07, 0xD7}),
                            FullAtom("auth", Cat({und, Text("Wy Writer"), Bytes{0}}))});
  const Bytes threeGpp = udtaOf("3gp6");
  // Has to stop the test when it fails, since the comparison below reads assets.size() bytes from
  // offset 8, past the udta header.
  ASSERT_GT(threeGpp.size(), assets.size() + 8);
  EXPECT_TRUE(std::equal(assets.begin(), assets.end(), threeGpp.begin() + 8))
      << "first in the udta, before the item list";
  const Bytes mp4 = udtaOf("isom");
  EXPECT_EQ(mp4.size(), threeGpp.size() - assets.size()) << "no asset boxes outside 3GP";
}

// Each fixture shows one way a file can fail to be an editable MP4; all stay byte for byte.
TEST_F(Mp4TagWriterFileTest, FilesTheWriterCannotEditStayUnchanged) {
  // A size field of 1 says that the real size follows the type as 8 bytes: 24 here, for the two
  // 8-byte parts of the header and 8 of media.
  Bytes mdat64 = RawAtom(1, "mdat", Cat({Bytes{0, 0, 0, 0, 0, 0, 0, 24}, Filler(8, 1)}));
  struct Fixture {
    const char* name;
    Bytes bytes;
    EMp4TagResult result;
  };
  const auto kNoMoov = EMp4TagResult::kNoMovieAtom, kMalformed = EMp4TagResult::kMalformed;
  // The expected results follow where the trouble is. A top level that cannot be walked to its end
  // counts as having no movie atom, even if one was passed on the way; broken children inside the
  // movie atom are malformed; an mvex or a moof makes the file fragmented.
  const Fixture fixtures[] = {
      {"empty", {}, kNoMoov},
      {"no-moov", Cat({Ftyp(), Mdat()}), kNoMoov},
      {"sizes-run-to-end-without-moov",
       Cat({Ftyp(), Atom("free"), Mdat(), Atom("skip", Filler(3, 0))}), kNoMoov},
      {"zero-size-mdat-after-moov", Cat({Ftyp(), Moov(), RawAtom(0, "mdat", Filler(32, 2))}),
       kNoMoov},
      {"zero-size-atom-hides-moov", Cat({Ftyp(), RawAtom(0, "mdat", Moov())}), kNoMoov},
      {"zero-size-moov-at-end", Cat({Ftyp(), Mdat(), RawAtom(0, "moov", Filler(16, 0))}), kNoMoov},
      {"64bit-mdat-after-moov", Cat({Ftyp(), Moov(), mdat64}), kNoMoov},
      {"64bit-mdat-before-moov", Cat({Ftyp(), mdat64, Moov()}), kNoMoov},
      {"top-atom-size-below-8", Cat({Ftyp(), RawAtom(4, "junk"), Moov()}), kNoMoov},
      {"mdat-runs-past-end", Cat({Ftyp(), Moov(), RawAtom(4096, "mdat", Filler(64, 0))}), kNoMoov},
      {"moov-runs-past-end", Cat({Ftyp(), RawAtom(4096, "moov", Filler(64, 0))}), kNoMoov},
      {"trailing-bytes-after-moov", Cat({Ftyp(), Mdat(), Moov(), Bytes{1, 2, 3}}), kNoMoov},
      {"moov-child-size-zero", Cat({Ftyp(), Mdat(), Moov({RawAtom(0, "udta")})}), kMalformed},
      {"moov-child-size-below-8", Cat({Ftyp(), Mdat(), Moov({RawAtom(7, "udta", Bytes(8))})}),
       kMalformed},
      {"moov-child-runs-past-moov", Cat({Ftyp(), Mdat(), Moov({RawAtom(64, "udta", Bytes(8))})}),
       kMalformed},
      {"moov-tail-shorter-than-header", Cat({Ftyp(), Mdat(), Moov({Bytes{0, 0, 0, 8}})}),
       kMalformed},
      {"malformed-moov-before-mdat", Cat({Ftyp(), Moov({RawAtom(0, "udta")}), Mdat()}), kMalformed},
      // Fragments after the movie atom: a movie atom that moved would leave them behind.
      {"fragments-after-moov",
       Cat({Ftyp(), Moov({Atom("mvex", Atom("trex", Bytes(24)))}), Atom("moof", Bytes(16)),
            Mdat()}),
       EMp4TagResult::kFragmented},
      {"moof-without-mvex", Cat({Ftyp(), Moov(), Atom("moof", Bytes(16)), Mdat()}),
       EMp4TagResult::kFragmented},
      {"mvex-at-end", Cat({Ftyp(), Mdat(), Moov({Atom("mvex", Atom("trex", Bytes(24)))})}),
       EMp4TagResult::kFragmented},
  };
  for (const Fixture& f : fixtures) {
    // The placement must not matter: a file is refused before any decision on where the movie atom
    // goes could change it.
    for (P placement : {P::kKeepInPlace, P::kHeaderFirst}) {
      SCOPED_TRACE(std::string(f.name) + (placement == P::kHeaderFirst ? " header first" : ""));
      Bytes out;
      EXPECT_EQ(Run(f.bytes, out, placement), f.result);
      EXPECT_EQ(out, f.bytes);
    }
  }
  // And through the path, for the plainest one.
  const std::string path = m_folder.File("no-moov.mp4");
  // Index 1 is the "no-moov" entry, so this and the lines below depend on the order of the table.
  ASSERT_TRUE(WriteAll(path, fixtures[1].bytes));
  EXPECT_EQ(m_writer.WriteTags(m_tags, path.c_str()), kNoMoov);
  EXPECT_EQ(ReadAll(path), fixtures[1].bytes);
}

TEST_F(Mp4TagWriterFileTest, EveryFailedWriteIsUndone) {
  const Bytes udta = Atom("udta", Atom("\xA9nam", Filler(12, 4)));
  const Bytes fixtures[] = {
      Cat({Ftyp(), Moov({udta}), Atom("free", Bytes(300)), Mdat()}),  // fits in place
      Cat({Ftyp(), Moov({udta, Trak({})}), Mdat()}),                  // moved to the end
      Cat({Ftyp(), Mdat(), Moov({udta})}),                            // already last
  };
  for (const Bytes& in : fixtures) {
    SCOPED_TRACE(Layout(in));
    // A run without failures first tells how many writes this input takes; the loop below then
    // lets each of them fail in turn.
    CMemoryTagFile probe(in);
    ASSERT_EQ(m_writer.WriteTagsToFile(m_tags, probe), EMp4TagResult::kWritten);
    // With a single write there would be no earlier one to take back, and the loop would show
    // little about undoing.
    ASSERT_GE(probe.WriteCount(), 2);
    for (int k = 0; k < probe.WriteCount(); ++k) {
      SCOPED_TRACE(k);
      // A new file for each k, so that one failure leaves nothing behind for the next.
      CMemoryTagFile file(in);
      file.FailWrite(k);
      EXPECT_EQ(m_writer.WriteTagsToFile(m_tags, file), EMp4TagResult::kWriteFailed);
      EXPECT_EQ(file.Bytes(), in);
    }
  }
}

TEST_F(Mp4TagWriterFileTest, NothingHappensWithoutTagsOrFile) {
  const Bytes in = Cat({Ftyp(), Moov(), Mdat()});
  const std::string path = m_folder.File("plain.mp4");
  ASSERT_TRUE(WriteAll(path, in));
  CLookupList none;
  // The result is not looked at here or below; what counts is that the files on disk are as they
  // were.
  m_writer.WriteTags(none, path.c_str());
  EXPECT_EQ(ReadAll(path), in);

  m_writer.WriteTags(m_tags, m_folder.File("missing.mp4").c_str());
  // Opening a path for tagging must not create the file.
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("missing.mp4")));
  m_writer.WriteTags(m_tags, m_folder.Path().c_str());         // a folder
  m_writer.WriteTags(m_tags, (path + "/inside.mp4").c_str());  // ENOTDIR
  m_writer.WriteTags(m_tags, nullptr);
  // Checked once more at the end, because the path ending in inside.mp4 uses this file as if it
  // were a folder.
  EXPECT_EQ(ReadAll(path), in);
}

}  // namespace
