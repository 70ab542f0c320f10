// Editing files in place: moving the movie atom, blanking old udta children, and leaving
// alone every file the writer cannot edit safely.
#include "tags/Mp4TagWriter.h"

#include "AtomBuilder.h"
#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/LookupList.h"
#include "support/TempFolder.h"
#include "tags/MemoryTagFile.h"
#include "tags/TagMaps.h"
#include "tags/fuzz/Mp4TagWriterCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace atoms;

// The two tags give one text item and one numeric item. m_maps has to be alive for the whole test:
// the writer takes the item types from the current table, and without one the item list would be
// empty.
class Mp4TagWriterFileTest : public ::testing::Test {
 protected:
  Mp4TagWriterFileTest() {
    m_tags.Set("TT2", "Tune");
    m_tags.Set("TRK", "7");
  }
  // Builds the expected block with the writer itself, so these tests check where the block lands
  // and not what is in it. For the two tags it has 122 bytes: 90 with the title alone and 32 more
  // for the track item.
  Bytes Block() {
    CByteBuffer block;
    m_writer.BuildUserData(m_tags, block);
    return Bytes(block.Data(), block.Data() + block.Length());
  }
  // Works on a file in memory. out receives the bytes as they are afterwards, whatever the result,
  // so that a refused edit can be compared with its input.
  EMp4TagResult Run(const Bytes& in, Bytes& out) {
    CMemoryTagFile file(in);
    EMp4TagResult result = m_writer.WriteTagsToFile(m_tags, file);
    out = file.Bytes();
    return result;
  }

  CTagMaps m_maps;
  CLookupList m_tags;
  CMp4TagWriter m_writer;
  CTempFolder m_folder;
};

// ftyp has 28 bytes, moov 116 and mdat 208, so the input has 352. The old moov at 28 turns into a
// free atom of the same size, and the media data stays at 144. That matters because the chunk
// offsets in a movie atom are absolute file positions. The copy at 352 grows by the 122-byte
// block, which gives 590 bytes in all.
TEST_F(Mp4TagWriterFileTest, MovieAtomBeforeMediaDataIsMovedToTheEnd) {
  const Bytes ftyp = Ftyp(), moov = Moov(), mdat = Mdat(200);
  const Bytes in = Cat({ftyp, moov, mdat});
  const std::string path = m_folder.File("moov-before-mdat.mp4");
  ASSERT_TRUE(WriteAll(path, in));

  m_writer.WriteTags(m_tags, path.c_str());

  const Bytes out = ReadAll(path);
  const Bytes block = Block();
  ASSERT_EQ(out.size(), in.size() + moov.size() + block.size());
  const std::size_t oldAt = ftyp.size(), newAt = in.size();
  EXPECT_EQ(BE32(out, oldAt), moov.size());
  EXPECT_EQ(TypeAt(out, oldAt + 4), "free");
  EXPECT_TRUE(std::equal(mdat.begin(), mdat.end(), out.begin() + oldAt + moov.size()));
  EXPECT_EQ(BE32(out, newAt), moov.size() + block.size());
  EXPECT_EQ(TypeAt(out, newAt + 4), "moov");
  // Compared from the type onwards, because the four size bytes before it differ: 116 became 238.
  EXPECT_TRUE(std::equal(moov.begin() + 4, moov.end(), out.begin() + newAt + 4));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin() + newAt + moov.size()));
}

TEST_F(Mp4TagWriterFileTest, OldUdtaChildBecomesFreeAndNewUdtaFollowsIt) {
  const Bytes oldUdta = Atom("udta", Atom("\xA9nam", Text("old")));
  const Bytes moov = Moov({oldUdta, Atom("trak", Filler(40, 1))});
  const Bytes in = Cat({Ftyp(), Mdat(), moov});
  const std::string path = m_folder.File("moov-with-udta.mp4");
  ASSERT_TRUE(WriteAll(path, in));

  m_writer.WriteTags(m_tags, path.c_str());
  // Each save adds a whole block and reuses no space, so two saves add 2 * 122 = 244 bytes to both
  // the file and the moov size.
  m_writer.WriteTags(m_tags, path.c_str());  // a second save blanks the first block

  const Bytes out = ReadAll(path);
  const Bytes block = Block();
  const std::size_t moovAt = in.size() - moov.size();
  ASSERT_EQ(out.size(), in.size() + 2 * block.size());
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + moovAt, out.begin()));
  EXPECT_EQ(BE32(out, moovAt), moov.size() + 2 * block.size());
  // Skips the 8-byte moov header and the 108-byte mvhd, which puts it at the old udta. That atom
  // keeps its 19 bytes and only changes type, so trak behind it does not move.
  const std::size_t udtaAt = moovAt + 8 + 108;
  EXPECT_EQ(TypeAt(out, udtaAt + 4), "free");
  EXPECT_EQ(TypeAt(out, udtaAt + oldUdta.size() + 4), "trak");
  // The block of the first save began where the input ended.
  EXPECT_EQ(TypeAt(out, in.size() + 4), "free");
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out.end() - block.size()));
}

// Each fixture shows one way a file can fail to be an editable MP4; all stay byte for byte.
TEST_F(Mp4TagWriterFileTest, FilesTheWriterCannotEditStayUnchanged) {
  // A size field of 1 means that a 64-bit size follows the type. The 24 here is correct (8 header
  // bytes, 8 size bytes, 8 of contents), so the atom is well formed and the writer still has to
  // leave the file alone.
  Bytes mdat64 = RawAtom(1, "mdat", Cat({Bytes{0, 0, 0, 0, 0, 0, 0, 24}, Filler(8, 1)}));
  struct Fixture {
    const char* name;
    Bytes bytes;
  };
  const Fixture fixtures[] = {
      {"empty", {}},
      {"no-moov", Cat({Ftyp(), Mdat()})},
      {"sizes-run-to-end-without-moov",
       Cat({Ftyp(), Atom("free"), Mdat(), Atom("skip", Filler(3, 0))})},
      {"zero-size-mdat-after-moov", Cat({Ftyp(), Moov(), RawAtom(0, "mdat", Filler(32, 2))})},
      {"zero-size-atom-hides-moov", Cat({Ftyp(), RawAtom(0, "mdat", Moov())})},
      {"zero-size-moov-at-end", Cat({Ftyp(), Mdat(), RawAtom(0, "moov", Filler(16, 0))})},
      {"64bit-mdat-after-moov", Cat({Ftyp(), Moov(), mdat64})},
      {"64bit-mdat-before-moov", Cat({Ftyp(), mdat64, Moov()})},
      {"top-atom-size-below-8", Cat({Ftyp(), RawAtom(4, "junk"), Moov()})},
      {"mdat-runs-past-end", Cat({Ftyp(), Moov(), RawAtom(4096, "mdat", Filler(64, 0))})},
      {"moov-runs-past-end", Cat({Ftyp(), RawAtom(4096, "moov", Filler(64, 0))})},
      {"trailing-bytes-after-moov", Cat({Ftyp(), Mdat(), Moov(), Bytes{1, 2, 3}})},
      {"moov-child-size-zero", Cat({Ftyp(), Mdat(), Moov({RawAtom(0, "udta")})})},
      {"moov-child-size-below-8", Cat({Ftyp(), Mdat(), Moov({RawAtom(7, "udta", Bytes(8))})})},
      {"moov-child-runs-past-moov", Cat({Ftyp(), Mdat(), Moov({RawAtom(64, "udta", Bytes(8))})})},
      {"moov-tail-shorter-than-header", Cat({Ftyp(), Mdat(), Moov({Bytes{0, 0, 0, 8}})})},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    Bytes out;
    // Any result but kWritten will do, since the fixtures fail for different reasons. The
    // comparison of the bytes is the strict part.
    EXPECT_NE(Run(f.bytes, out), EMp4TagResult::kWritten);
    EXPECT_EQ(out, f.bytes);
  }
  // And through the path, for the plainest one.
  const std::string path = m_folder.File("no-moov.mp4");
  // Index 1 is the "no-moov" entry, so the order of the fixture list matters here.
  ASSERT_TRUE(WriteAll(path, fixtures[1].bytes));
  m_writer.WriteTags(m_tags, path.c_str());
  EXPECT_EQ(ReadAll(path), fixtures[1].bytes);
}

// The children of moov are found to be malformed only after the atom has been copied to the end.
// The result is then kMalformed, but the move stays: the old place reads free and the copy at the
// end equals the original byte for byte, so the file still has one whole moov.
TEST_F(Mp4TagWriterFileTest, MalformedMovieAtomThatWasMovedKeepsTheMoveOnly) {
  const Bytes moov = Moov({RawAtom(0, "udta")});
  const Bytes in = Cat({Ftyp(), moov, Mdat()});
  Bytes out;
  EXPECT_EQ(Run(in, out), EMp4TagResult::kMalformed);
  ASSERT_EQ(out.size(), in.size() + moov.size());
  EXPECT_EQ(TypeAt(out, Ftyp().size() + 4), "free");
  EXPECT_TRUE(std::equal(moov.begin(), moov.end(), out.end() - moov.size()));
}

// A first run without faults counts the writes. Then each of them is made to fail in turn on a
// fresh copy of the input, so the state of the file is checked after an interruption at every
// step.
TEST_F(Mp4TagWriterFileTest, EveryFailedWriteLeavesAPlayableFile) {
  const Bytes fixtures[] = {
      Cat({Ftyp(), Moov({Atom("udta", Filler(12, 4))}), Mdat()}),  // moved
      Cat({Ftyp(), Mdat(), Moov({Atom("udta", Filler(12, 4))})}),  // already last
  };
  for (const Bytes& in : fixtures) {
    auto top = mp4check::TopLevel(in);
    ASSERT_TRUE(top);
    // moov is the second atom in the first fixture and the third in the other. The check needs its
    // place in the input, not in the result.
    const mp4check::TopAtom moov = (*top)[1].type == mp4check::kMoov ? (*top)[1] : (*top)[2];
    CMemoryTagFile probe(in);
    ASSERT_EQ(m_writer.WriteTagsToFile(m_tags, probe), EMp4TagResult::kWritten);
    ASSERT_GE(probe.WriteCount(), 3);
    for (int k = 0; k < probe.WriteCount(); ++k) {
      SCOPED_TRACE(k);
      CMemoryTagFile file(in);
      file.FailWrite(k);
      EXPECT_EQ(m_writer.WriteTagsToFile(m_tags, file), EMp4TagResult::kWriteFailed);
      EXPECT_EQ(mp4check::CheckPlayable(in, file.Bytes(), moov), "");
    }
  }
}

// The path overload reports nothing, so the tests look at the disk: plain.mp4 must keep its bytes,
// and a missing file must not be created by the attempt to open it.
TEST_F(Mp4TagWriterFileTest, NothingHappensWithoutTagsOrFile) {
  const Bytes in = Cat({Ftyp(), Moov(), Mdat()});
  const std::string path = m_folder.File("plain.mp4");
  ASSERT_TRUE(WriteAll(path, in));
  CLookupList none;
  m_writer.WriteTags(none, path.c_str());
  EXPECT_EQ(ReadAll(path), in);

  m_writer.WriteTags(m_tags, m_folder.File("missing.mp4").c_str());
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("missing.mp4")));
  m_writer.WriteTags(m_tags, m_folder.Path().c_str());         // a folder
  m_writer.WriteTags(m_tags, (path + "/inside.mp4").c_str());  // ENOTDIR
  m_writer.WriteTags(m_tags, nullptr);
  EXPECT_EQ(ReadAll(path), in);
}

}  // namespace
