// Movies written by another program, reopened, given user data and saved again.

#include "MovieTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {

using namespace qtmltest;

// Compares a movie file's top-level atoms and bytes before and after a save, to show where the
// movie atom goes and that the media survives. Update is the common path: it opens a file, hands
// the user data to a callback, saves and closes, so that ffprobe, exiftool and the other readers
// see a finished file. MakeMov has ffmpeg write the input; two tests build their movies through
// toolbox calls instead. FindAtom returns pointers into the atom list it was given, so a list must
// stay unchanged while they are in use.
struct TextItem {
  const char* type;
  const char* text;
};

// Some literals are split because a hex escape takes in every hex digit that follows: "\xA9alb"
// would read the a and b as part of the number. An n or a t is no hex digit, so those names stay
// whole.
const TextItem kItems[] = {{"\xA9nam", "A Title"},
                           {"\xA9"
                            "ART",
                            "An Artist"},
                           {"\xA9"
                            "alb",
                            "An Album"},
                           {"\xA9"
                            "cmt",
                            "A Comment"},
                           {"\xA9"
                            "day",
                            "2007"},
                           {"\xA9trk", "7"}};

// Each char goes through uint8_t first. Where char is signed, 0xA9 would otherwise widen to
// 0xFFFFFFA9 and overwrite the letters above it.
OSType TypeOf(const char* four) {
  return (OSType(std::uint8_t(four[0])) << 24) | (OSType(std::uint8_t(four[1])) << 16) |
         (OSType(std::uint8_t(four[2])) << 8) | OSType(std::uint8_t(four[3]));
}

// The atom must come from a listing of the same state of the file as the bytes; after a save its
// offset may point elsewhere or past the end.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, const TopAtom& atom) {
  return std::vector<unsigned char>(bytes.begin() + std::ptrdiff_t(atom.offset),
                                    bytes.begin() + std::ptrdiff_t(atom.offset + atom.size));
}

class MovieUpdateTest : public MovieTest {
 protected:
  // One second gives 25 pictures and 44100 sound samples, the numbers ExpectDecodes looks for. The
  // flags go into the command unquoted, so one string can carry several options.
  std::string MakeMov(const std::string& name, const std::string& flags) {
    std::string path = PathOf(name);
    RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
        "sine=sample_rate=44100 -t 1 "
        "-c:v mpeg4 -c:a pcm_s16le " +
        flags + " '" + path + "'");
    return path;
  }

  // Opens the movie, hands its user data to `edit`, saves it and closes everything.
  template <typename Edit>
  void Update(const std::string& path, Edit edit) {
    FSSpec spec = SpecFor(path);
    std::int16_t ref = 0, resId = 0;
    // A failed ASSERT ends Update alone; the calling test goes on.
    ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, nullptr), noErr);
    UserData ud = GetMovieUserData(movie);
    ASSERT_NE(ud, nullptr);
    edit(ud);
    // The save needs both the movie and the open file, so it comes before either is given up.
    EXPECT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
    DisposeMovie(movie);
    EXPECT_EQ(CloseMovieFile(ref), noErr);
  }

  static void AddTexts(UserData ud) {
    for (const TextItem& item : kItems) {
      Handle h = NewHandle(Size(std::strlen(item.text)));
      std::memcpy(*h, item.text, std::strlen(item.text));
      EXPECT_EQ(AddUserDataText(ud, h, TypeOf(item.type), 1,
                                std::int16_t(GetScriptManagerVariable(smRegionCode))),
                noErr);
      DisposeHandle(h);
    }
  }

  // A second of 16-bit mono sound at 8 kHz.
  static Handle MonoSoundDescription() { return SowtDescription(1, 8000); }
  static Handle SecondOfSound() {
    Handle data = NewHandle(16000);
    // Changing bytes show a sample read from the wrong place, which silence would hide.
    for (int i = 0; i < 16000; ++i) (*data)[i] = char(i * 5);
    return data;
  }

  static void ExpectDecodes(const std::string& path) {
    EXPECT_EQ(DecodeErrors(path), "");
    auto video = ProbeStream(path, "v:0");
    EXPECT_EQ(video["nb_read_packets"], "25");
    auto audio = ProbeStream(path, "a:0");
    EXPECT_EQ(audio["duration_ts"], "44100");
  }
};

TEST_F(MovieUpdateTest, TextItemsLandWhereverTheMovieAtomWas) {
  // moov last: it grows where it is not (appended); moov first: it stays before the media,
  // which moves up to make room, with room left after it.
  for (const char* flags : {"", "-movflags +faststart"}) {
    SCOPED_TRACE(flags);
    const bool first = *flags != '\0';
    std::string path = MakeMov("tags.mov", flags);
    std::vector<unsigned char> before = ReadFile(path);
    auto atomsBefore = TopLevelAtoms(path);
    const TopAtom* mdat = FindAtom(atomsBefore, "mdat");
    const TopAtom* moov = FindAtom(atomsBefore, "moov");
    ASSERT_TRUE(mdat && moov);

    Update(path, AddTexts);

    std::vector<unsigned char> after = ReadFile(path);
    auto atoms = TopLevelAtoms(path);
    const TopAtom* moved = FindAtom(atoms, "mdat");
    ASSERT_TRUE(moved);
    // Compared inside EXPECT_TRUE, so that a failure does not print the media byte by byte.
    EXPECT_TRUE(Slice(after, *moved) == Slice(before, *mdat)) << "media bytes as they were";
    int movies = 0;
    for (const TopAtom& a : atoms) movies += a.type == "moov";
    EXPECT_EQ(movies, 1);
    if (first) {
      // Guards the fixed indexes below. The movie atom is expected second, after the file's first
      // atom, with its spare room right behind it.
      ASSERT_GE(atoms.size(), 3u);
      EXPECT_EQ(atoms[1].type, "moov");
      EXPECT_EQ(atoms[2].type, "free");
      EXPECT_GE(atoms[2].size, 4096u) << "room for the next save";
      EXPECT_GT(moved->offset, mdat->offset);
    } else {
      EXPECT_EQ(moved->offset, mdat->offset);
      // The old movie atom's place is free space of its old size.
      const TopAtom* freed = nullptr;
      // Looks up by offset, not by type, as the question is what now stands where the movie atom
      // was.
      for (const TopAtom& a : atoms)
        if (a.offset == moov->offset) freed = &a;
      ASSERT_TRUE(freed);
      EXPECT_EQ(freed->type, "free");
      EXPECT_EQ(freed->size, moov->size);
    }

    // The date format cuts dates to the year, and sed turns a line such as "[UserData] Title : A
    // Title" into "Title=A Title" for KeyValues.
    auto tags = KeyValues(RunCommand("exiftool -a -G1 -s -UserData:all -d '%Y' '" + path +
                                     "' | sed 's/^\\[UserData\\] *//; s/ *: /=/'"));
    EXPECT_EQ(tags["Title"], "A Title");
    EXPECT_EQ(tags["Artist"], "An Artist");
    EXPECT_EQ(tags["Album"], "An Album");
    EXPECT_EQ(tags["Comment"], "A Comment");
    EXPECT_EQ(tags["ContentCreateDate"], "2007");
    EXPECT_EQ(tags["Track"], "7");
    std::string info = RunCommand("mediainfo -f '" + path + "'");
    // The track number is left out: a lone 7 could turn up anywhere in this output and would prove
    // nothing.
    for (const char* text : {"A Title", "An Artist", "An Album", "A Comment", "2007"})
      EXPECT_NE(info.find(text), std::string::npos) << text;
    ExpectDecodes(path);
    if (!first) continue;
    // The next save fits the room: nothing moves again.
    Update(path, [](UserData ud) { EXPECT_EQ(RemoveUserData(ud, TypeOf("\xA9nam"), 1), noErr); });
    // Kept in a list of its own, because moved still points into atoms.
    auto again = TopLevelAtoms(path);
    ASSERT_TRUE(FindAtom(again, "mdat"));
    EXPECT_EQ(FindAtom(again, "mdat")->offset, moved->offset);
    ExpectDecodes(path);
  }
}

// A movie created to have its movie atom first gets it there when it is saved; one created
// without that flag has it after the media.
TEST_F(MovieUpdateTest, ACreatedMovieGoesBeforeItsMediaWhenAsked) {
  for (bool first : {false, true}) {
    SCOPED_TRACE(first);
    std::string path = PathOf(first ? "first.mov" : "last.mov");
    FSSpec spec = SpecFor(path);
    std::int16_t ref = 0;
    Movie movie = nullptr;
    const std::int32_t flags =
        std::int32_t(0x90000000u) | (first ? createMovieFileMovieAtomFirst : 0);
    ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, flags, &ref, &movie), noErr);
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
    Handle desc = MonoSoundDescription();
    Handle data = SecondOfSound();
    TimeValue at = 0;
    // Two samples of 16000 bytes each, a second apiece, give the 32000 bytes expected of the
    // decoder below.
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(AddMediaSample(media, data, 0, 16000, 1, desc, 8000, 0, &at), noErr);
    InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
    ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), noErr);
    CloseMovieFile(ref);
    DisposeMovie(movie);
    DisposeHandle(desc);

    EXPECT_EQ(TopAtomOrder(path), first ? "ftyp moov free wide mdat" : "ftyp wide mdat moov");
    // Every sample is where its offsets say: the sound decodes to its bytes.
    std::string sound = RunCommand("ffmpeg -v error -i '" + path + "' -f s16le - 2>/dev/null");
    ASSERT_EQ(sound.size(), 32000u);
    // The second half is the second sample. It matches only if its offset was corrected for where
    // the media finally lies.
    EXPECT_EQ(sound.substr(16000), std::string(*data, 16000));
    DisposeHandle(data);
  }
}

TEST_F(MovieUpdateTest, SavingWithoutChangeLeavesTheMediaAndFitsInPlace) {
  std::string path = MakeMov("same.mov", "-metadata title=Orig");
  std::vector<unsigned char> before = ReadFile(path);
  auto atomsBefore = TopLevelAtoms(path);
  Update(path, [](UserData) {});
  std::vector<unsigned char> after = ReadFile(path);
  auto atoms = TopLevelAtoms(path);
  ASSERT_EQ(atoms.size(), atomsBefore.size());
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(atoms[i].type, atomsBefore[i].type);
    EXPECT_EQ(atoms[i].offset, atomsBefore[i].offset);
    // The movie atom is left to the comparison of the whole file below; checking the others first
    // tells which atom differs.
    if (atoms[i].type != "moov") {
      EXPECT_TRUE(Slice(after, atoms[i]) == Slice(before, atoms[i])) << atoms[i].type;
    }
  }
  // The movie atom is rewritten from what was read: every known field and every other
  // atom come back as they were.
  EXPECT_TRUE(after == before);
  ExpectDecodes(path);

  // Removing an item shrinks the movie atom: it stays in place, with free space after it.
  Update(path, [](UserData ud) { EXPECT_EQ(RemoveUserData(ud, TypeOf("\xA9nam"), 1), noErr); });
  atoms = TopLevelAtoms(path);
  const TopAtom* moov = FindAtom(atoms, "moov");
  ASSERT_TRUE(moov);
  EXPECT_EQ(moov->offset, FindAtom(atomsBefore, "moov")->offset);
  ASSERT_EQ(atoms.back().type, "free");
  // The free atom's size includes its own header, so the two together fill the old place exactly
  // and the file keeps its length.
  EXPECT_EQ(moov->size + atoms.back().size, FindAtom(atomsBefore, "moov")->size);
  ExpectDecodes(path);

  // Growing again into that free space still fits in place.
  Update(path, [](UserData ud) {
    // PtrToHand makes a new handle of the four letters, without the closing zero of the literal.
    Handle h = nullptr;
    PtrToHand("Orig", &h, 4);
    // Text and language code are those of the item removed above, so the movie atom regains its
    // exact old size. The code packs three letters in five bits each: u = 21, n = 14, d = 4, and
    // 21 * 1024 + 14 * 32 + 4 = 0x55C4.
    EXPECT_EQ(AddUserDataText(ud, h, TypeOf("\xA9nam"), 1, 0x55C4), noErr);
    DisposeHandle(h);
  });
  atoms = TopLevelAtoms(path);
  ASSERT_TRUE(FindAtom(atoms, "moov"));
  EXPECT_EQ(FindAtom(atoms, "moov")->offset, FindAtom(atomsBefore, "moov")->offset);
  EXPECT_EQ(FindAtom(atoms, "moov")->size, FindAtom(atomsBefore, "moov")->size);
  // The item takes up the whole free atom, so none may remain.
  EXPECT_EQ(FindAtom(atoms, "free"), nullptr);
  ExpectDecodes(path);
}

TEST_F(MovieUpdateTest, UserDataItemsReadBackByTypeIndexAndRegion) {
  std::string path = MakeMov("read.mov", "-metadata title=Orig");
  Update(path, [](UserData ud) {
    Handle h = NewHandle(0);
    EXPECT_EQ(CountUserDataType(ud, TypeOf("\xA9nam")), 1);
    // The other program tagged its text with the packed code of "und".
    ASSERT_EQ(GetUserDataText(ud, h, TypeOf("\xA9nam"), 1, 0x55C4), noErr);
    // The text in a handle has no closing zero; its length is the handle's size.
    EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), "Orig");
    // The item exists, but not in language 0: a missing language is an error, not a reason to give
    // another one.
    EXPECT_EQ(GetUserDataText(ud, h, TypeOf("\xA9nam"), 1, 0), userDataItemNotFound);
    // A second language joins the item; the same language replaces its text.
    DisposeHandle(h);
    // PtrToHand stores a new handle in h, so the one before must be disposed of first, here and
    // below.
    PtrToHand("Zweiter", &h, 7);
    EXPECT_EQ(AddUserDataText(ud, h, TypeOf("\xA9nam"), 1, 3), noErr);
    DisposeHandle(h);
    PtrToHand("New", &h, 3);
    EXPECT_EQ(AddUserDataText(ud, h, TypeOf("\xA9nam"), 1, 0), noErr);
    // There is one item of this type, so index 3 names none, and adding text does not create it.
    EXPECT_EQ(AddUserDataText(ud, h, TypeOf("\xA9nam"), 3, 0), userDataItemNotFound);
    DisposeHandle(h);
    // Plain data, stored without a language. The 7 in the fourth byte is looked for after the file
    // is reopened.
    std::uint8_t track[8] = {0, 0, 0, 7, 0, 0, 0, 0};
    PtrToHand(track, &h, 8);
    EXPECT_EQ(AddUserData(ud, h, TypeOf("trkn")), noErr);
    DisposeHandle(h);
  });
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  // Opened afresh, and for reading only, so the values below come from the file and not from the
  // movie that was edited.
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
  Movie movie = nullptr;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, nullptr, nullptr, 1, nullptr), noErr);
  UserData ud = GetMovieUserData(movie);
  Handle h = NewHandle(0);
  ASSERT_EQ(GetUserDataText(ud, h, TypeOf("\xA9nam"), 1, 0), noErr);
  EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), "New");
  ASSERT_EQ(GetUserDataText(ud, h, TypeOf("\xA9nam"), 1, 3), noErr);
  EXPECT_EQ(std::string(*h, size_t(GetHandleSize(h))), "Zweiter");
  EXPECT_EQ(GetUserDataText(ud, h, TypeOf("\xA9nam"), 1, 5), userDataItemNotFound);
  ASSERT_EQ(GetUserData(ud, h, TypeOf("trkn"), 1), noErr);
  EXPECT_EQ(GetHandleSize(h), 8);
  EXPECT_EQ((*h)[3], 7);
  DisposeHandle(h);
  DisposeMovie(movie);
  CloseMovieFile(ref);
}

TEST_F(MovieUpdateTest, MediaPastFourGigabytesGetsWideOffsetsAndSizes) {
  std::string path = PathOf("large.mov");
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  Movie movie = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            noErr);
  Track track = NewMovieTrack(movie, 0, 0, 0x100);
  Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
  Handle desc = MonoSoundDescription();
  Handle data = SecondOfSound();
  TimeValue at = 0;
  // This sample has to reach the file at once, as the size taken next decides where the hole
  // begins.
  ASSERT_EQ(AddMediaSample(media, data, 0, 16000, 1, desc, 8000, 0, &at), noErr);
  // A hole of 4.5 GiB inside the media data (sparse, so nothing is written), then more media.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // 9 * 2^29 is 4831838208 bytes, or 4.5 GiB. The cast comes before the shift because the result
  // does not fit a 32-bit int.
  ASSERT_EQ(truncate(path.c_str(), st.st_size + (off_t(9) << 29)), 0);
  ASSERT_EQ(AddMediaSample(media, data, 0, 16000, 1, desc, 8000, 0, &at), noErr);
  InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
  ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), noErr);
  CloseMovieFile(ref);
  DisposeMovie(movie);
  DisposeHandle(desc);

  auto atoms = TopLevelAtoms(path);
  const TopAtom* mdat = FindAtom(atoms, "mdat");
  ASSERT_TRUE(mdat);
  // The largest size a 32-bit atom header can hold; beyond it the 64-bit form is needed.
  EXPECT_GT(mdat->size, 0xFFFFFFFFull);
  EXPECT_EQ(FindAtom(atoms, "wide"), nullptr) << "the reserved header became the 64-bit size";
  ASSERT_TRUE(FindAtom(atoms, "moov"));
  // The movie atom must start right where the widened media atom ends, which fails if the size was
  // cut to 32 bits.
  EXPECT_EQ(FindAtom(atoms, "moov")->offset, mdat->offset + mdat->size);
  // The second chunk lies past 4 GiB, so the offsets are 64-bit; it decodes to its bytes.
  std::string probe = RunCommand(
      "ffprobe -v error -show_entries stream=duration_ts -of default=nw=1 '" + path + "'");
  EXPECT_EQ(probe, "duration_ts=16000\n");
  // Starting at 1.5 s skips the first sample and half of the second. The remaining 0.5 s is 4000
  // frames of two bytes, 8000 bytes, which must equal the second half of data.
  std::string tail = RunCommand("ffmpeg -v error -ss 1.5 -i '" + path + "' -f s16le - 2>/dev/null");
  ASSERT_EQ(tail.size(), 8000u);
  EXPECT_EQ(tail, std::string(*data + 8000, 8000));
  DisposeHandle(data);
}

}  // namespace
