// The movie model, reader and writer without files: what is carried, what is refused, how
// edits are inserted.

#include "movie/MovieModel.h"
#include "qtml/QTTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qtml;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t Be32(const Bytes& b, size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void Put32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

Bytes Atom(const char (&type)[5], const Bytes& payload) {
  Bytes a(8);
  Put32(a, 0, std::uint32_t(8 + payload.size()));
  Put32(a, 4, QTFourCC(type));
  a.insert(a.end(), payload.begin(), payload.end());
  return a;
}

// Offset of the first child of `type` inside the container at `at` (0 when none).
size_t Child(const Bytes& b, size_t at, std::uint32_t type) {
  size_t end = at + Be32(b, at);
  for (size_t p = at + 8; p + 8 <= end; p += Be32(b, p))
    if (Be32(b, p + 4) == type) return p;
  return 0;
}

// Inserts `atom` as the last child of the container reached through `path`, growing every
// container on the way.
void AppendChild(Bytes& moov, std::initializer_list<std::uint32_t> path, const Bytes& atom) {
  std::vector<size_t> chain = {0};
  for (std::uint32_t type : path) chain.push_back(Child(moov, chain.back(), type));
  size_t end = chain.back() + Be32(moov, chain.back());
  moov.insert(moov.begin() + std::ptrdiff_t(end), atom.begin(), atom.end());
  for (size_t at : chain) Put32(moov, at, Be32(moov, at) + std::uint32_t(atom.size()));
}

// A movie with a sound track of two chunks, built by the writer.
Bytes SoundMovie() {
  auto movie = NewMovieModel();
  CTrackModel* track = AddTrackModel(*movie);
  CMediaModel* media = AddMediaModel(*track, QTFourCC("soun"), 8000);
  Bytes desc(36, 0);
  desc[0] = 36;  // native-endian size, as callers give it
  DescriptionIndex(*media, desc);
  EXPECT_TRUE(AppendSamples(*media, 100, 800, 400, 1, 1, true));
  EXPECT_TRUE(AppendSamples(*media, 900, 800, 400, 1, 1, true));
  EXPECT_TRUE(InsertEdit(*track, 0, 0, media->duration, 0x10000));
  UpdateDurations(*movie);
  Bytes out;
  EXPECT_TRUE(BuildMovieAtom(*movie, out));
  return out;
}

TEST(MovieModel, UnknownAtomsAtEveryLevelAreCarriedInPlace) {
  Bytes moov = SoundMovie();
  const std::uint32_t trak = QTFourCC("trak"), mdia = QTFourCC("mdia"), minf = QTFourCC("minf"),
                      stbl = QTFourCC("stbl");
  AppendChild(moov, {}, Atom("zmov", {1, 2, 3}));
  AppendChild(moov, {trak}, Atom("tref", {0, 0, 0, 12, 't', 'm', 'c', 'd', 0, 0, 0, 1}));
  AppendChild(moov, {trak, mdia}, Atom("zmda", {}));
  AppendChild(moov, {trak, mdia, minf}, Atom("gmhd", {9}));
  AppendChild(moov, {trak, mdia, minf, stbl}, Atom("ctts", {0, 0, 0, 0, 0, 0, 0, 0}));
  AppendChild(moov, {},
              Atom("udta", Atom("\xA9"
                                "xyz",
                                {0, 1, 0, 0, 'q'})));

  std::unique_ptr<CMovieModel> movie = ParseMovieAtom(moov);
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->tracks.size(), 1u);
  ASSERT_EQ(movie->userData.items.size(), 1u);
  EXPECT_EQ(movie->userData.items[0].type, QTFourCC("\xA9xyz"));
  Bytes rebuilt;
  ASSERT_TRUE(BuildMovieAtom(*movie, rebuilt));
  EXPECT_EQ(rebuilt, moov);
  // A per-sample table we do not keep makes the media read-only.
  EXPECT_FALSE(movie->tracks[0]->media->appendable);
  EXPECT_FALSE(AppendSamples(*movie->tracks[0]->media, 2000, 4, 1, 1, 1, true));
}

TEST(MovieModel, ReadTablesKeepTakingSamples) {
  std::unique_ptr<CMovieModel> movie = ParseMovieAtom(SoundMovie());
  ASSERT_TRUE(movie);
  CMediaModel& media = *movie->tracks[0]->media;
  ASSERT_TRUE(media.appendable);
  EXPECT_EQ(media.tables.sampleCount, 800u);
  EXPECT_EQ(media.tables.uniformSize, 2u);
  EXPECT_EQ(media.tables.sampleToChunk.size(), 1u) << "equal chunks share one entry";
  // Another size turns the uniform size into a table; a non-sync sample starts a sync table.
  ASSERT_TRUE(AppendSamples(media, 5000, 6, 2, 1, 1, false));
  EXPECT_EQ(media.tables.uniformSize, 0u);
  ASSERT_EQ(media.tables.sizes.size(), 802u);
  EXPECT_EQ(media.tables.sizes.back(), 3u);
  EXPECT_TRUE(media.tables.hasSyncTable);
  EXPECT_EQ(media.tables.syncSamples.size(), 800u);
  EXPECT_EQ(media.tables.sampleToChunk.size(), 2u);
  EXPECT_EQ(media.duration, 802u);
}

TEST(MovieModel, MalformedTracksAreCarriedNotTaken) {
  struct Case {
    const char* what;
    std::uint32_t table;
    size_t field;  // offset inside the table's atom
    std::uint32_t value;
  } cases[] = {
      {"more time entries than bytes", QTFourCC("stts"), 12, 0x10000000},
      {"more sizes than bytes", QTFourCC("stsz"), 12, 0},  // uniform size 0 without a table
      {"more chunk offsets than bytes", QTFourCC("stco"), 12, 0x40000000},
      {"descriptions past the table", QTFourCC("stsd"), 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes moov = SoundMovie();
    size_t at = 0;
    for (std::uint32_t t :
         {QTFourCC("trak"), QTFourCC("mdia"), QTFourCC("minf"), QTFourCC("stbl"), c.table})
      at = Child(moov, at, t);
    ASSERT_NE(at, 0u);
    Put32(moov, at + c.field, c.value);
    std::unique_ptr<CMovieModel> movie = ParseMovieAtom(moov);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->tracks.empty());
    Bytes rebuilt;
    ASSERT_TRUE(BuildMovieAtom(*movie, rebuilt));
    EXPECT_EQ(rebuilt, moov) << "the damaged track is kept byte for byte";
  }
}

TEST(MovieModel, MovieAtomsWithoutAUsableHeaderAreRefused) {
  Bytes good = SoundMovie();
  Bytes truncated(good.begin(), good.begin() + 40);
  Bytes noHeader = Atom("moov", {});
  Bytes zeroScale = good;
  Put32(zeroScale, Child(good, 0, QTFourCC("mvhd")) + 20, 0);
  Bytes notMoov = good;
  Put32(notMoov, 4, QTFourCC("moof"));
  for (const Bytes* b : {&truncated, &noHeader, &zeroScale, &notMoov})
    EXPECT_EQ(ParseMovieAtom(*b), nullptr);
  EXPECT_EQ(ParseMovieAtom({}), nullptr);
}

TEST(MovieModel, EditsInsertAtTheStartTheEndOrInside) {
  struct Case {
    std::vector<CEdit> before;
    std::uint64_t start;
    std::vector<CEdit> after;
  } cases[] = {
      {{}, 0, {{600, 0, 0x10000}}},
      {{}, 1500, {{1500, -1, 0x10000}, {600, 0, 0x10000}}},
      {{{600, 0, 0x10000}}, 600, {{600, 0, 0x10000}, {600, 0, 0x10000}}},
      {{{600, 0, 0x10000}}, 0, {{600, 0, 0x10000}, {600, 0, 0x10000}}},
      // Inside an edit: it splits, its second half continuing at the right media time.
      {{{1200, 0, 0x10000}}, 300, {{300, 0, 0x10000}, {600, 0, 0x10000}, {900, 45000, 0x10000}}},
  };
  for (const Case& c : cases) {
    auto movie = NewMovieModel();
    CTrackModel* track = AddTrackModel(*movie);
    AddMediaModel(*track, QTFourCC("vide"), 90000);
    track->edits = c.before;
    ASSERT_TRUE(InsertEdit(*track, c.start, 0, 90000, 0x10000));
    ASSERT_EQ(track->edits.size(), c.after.size());
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(track->edits[i].trackDuration, c.after[i].trackDuration) << i;
      EXPECT_EQ(track->edits[i].mediaTime, c.after[i].mediaTime) << i;
    }
  }
  auto movie = NewMovieModel();
  CTrackModel* bare = AddTrackModel(*movie);
  EXPECT_FALSE(InsertEdit(*bare, 0, 0, 10, 0x10000)) << "no media";
}

TEST(MovieModel, DescriptionsSwapFieldByField) {
  // An image description as callers write it, and as the file holds it.
  Bytes native(86, 0), disk(86, 0);
  native[0] = 86;                  // idSize, little-endian
  native[32] = 64;                 // width
  native[84] = native[85] = 0xFF;  // clutID -1
  native[50] = 3;                  // the name's bytes are not numbers
  disk[3] = 86;
  disk[33] = 64;
  disk[84] = disk[85] = 0xFF;
  disk[50] = 3;
  Bytes swapped = native;
  SwapDescription(QTFourCC("vide"), swapped, false);
  EXPECT_EQ(swapped, disk);
  SwapDescription(QTFourCC("vide"), swapped, true);
  EXPECT_EQ(swapped, native);
  // Version 1 sound: the four extra fields swap too; a short record swaps only what it has.
  Bytes sound(52, 0);
  sound[16] = 1;  // version 1, native
  sound[36] = 1;  // samplesPerPacket
  SwapDescription(QTFourCC("soun"), sound, false);
  EXPECT_EQ(sound[17], 1);
  EXPECT_EQ(sound[39], 1);
  Bytes shortOne(20, 0);
  shortOne[16] = 1;
  SwapDescription(QTFourCC("soun"), shortOne, false);
  EXPECT_EQ(shortOne[17], 1);
}

}  // namespace
