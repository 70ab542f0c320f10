// CMovieTagWriter over the QuickTime stand-in: items by type in outside readers, and the
// order and choice of the Movie Toolbox calls.

#include "tags/MovieTagWriter.h"

#include "BasicUtils/LookupList.h"
#include "qtml/QuickTime.h"
#include "support/Probe.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a path into the length-prefixed string that FSMakeFSSpec reads: a path of 12 characters,
// such as /tmp/new.mov, gets a first byte of 12. The length has to fit that one byte, so the path
// may be at most 255 bytes long. The file need not exist yet, since NewMovie asks for the spec of
// a file it is about to create.
FSSpec SpecFor(const std::string& path) {
  std::string name = std::string(1, char(path.size())) + path;
  FSSpec spec{};
  FSMakeFSSpec(0, 0, reinterpret_cast<ConstStr255Param>(name.data()), &spec);
  return spec;
}

// Packs four characters with the first in the highest byte, so "\xA9nam" becomes 0xA96E616D. The
// casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the bytes packed
// before it.
OSType TypeOf(const char* four) {
  return (OSType(std::uint8_t(four[0])) << 24) | (OSType(std::uint8_t(four[1])) << 16) |
         (OSType(std::uint8_t(four[2])) << 8) | OSType(std::uint8_t(four[3]));
}

// Reads item 1 of the type in region 0. A missing item gives "(none)" and an item with no text
// gives "", so a test can tell the two apart.
std::string TextOf(UserData ud, const char* type) {
  Handle h = NewHandle(0);
  std::string text = GetUserDataText(ud, h, TypeOf(type), 1, 0) == noErr
                         ? std::string(*h, size_t(GetHandleSize(h)))
                         : "(none)";
  // The text was copied out of the handle above, because *h is no longer valid after this call.
  DisposeHandle(h);
  return text;
}

// Starts and stops QuickTime around each test and holds the tag table while the test runs. The
// helpers fall into two groups: NewMovie and CloseNewMovie for a movie looked at in memory,
// NewMovieFile and Tag for a file that outside readers open afterwards.
class MovieTagWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitializeQTML(0), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
  }
  // Undoes SetUp in reverse order. Movies and files a test opened have to be closed before its
  // body ends, since this runs right after it.
  void TearDown() override {
    ExitMovies();
    TerminateQTML();
  }

  // A new movie in memory (its file exists but is never saved).
  Movie NewMovie() {
    // The open file's reference goes into m_ref, which holds one at a time: call CloseNewMovie
    // before asking for another movie. The check is an EXPECT because the ASSERT macros cannot be
    // used in a function that returns a value.
    FSSpec spec = SpecFor(m_folder.File("new.mov"));
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &m_ref, &movie),
              noErr);
    return movie;
  }
  void CloseNewMovie(Movie movie) {
    DisposeMovie(movie);
    CloseMovieFile(m_ref);
  }

  // A movie file of one second, then tagged as the exporter tags a finished 'MooV' file.
  std::string NewMovieFile(const std::string& name) {
    // One second at 25 frames a second plus a sine tone gives a video and an audio stream to
    // compare later. The command puts the path in single quotes, so it must not contain one
    // itself.
    std::string path = m_folder.File(name);
    RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
        "sine=sample_rate=44100 -t 1 -c:v mpeg4 -c:a pcm_s16le '" +
        path + "'");
    return path;
  }
  // Opens, loads, tags, saves and closes the file, so a second call starts from what the first one
  // saved. A failed ASSERT returns from this helper but not from the test that called it.
  void Tag(const std::string& path, const CLookupList& tags) {
    FSSpec spec = SpecFor(path);
    std::int16_t ref = 0, resId = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
    Movie movie = nullptr;
    Boolean changed = 0;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, &changed), noErr);
    auto writer = std::make_unique<CMovieTagWriter>();
    writer->WriteTags(tags, movie);
    // The writer is destroyed before the movie is saved, so the saved tags cannot depend on
    // anything the writer still holds.
    writer.reset();
    EXPECT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
    DisposeMovie(movie);
    EXPECT_EQ(CloseMovieFile(ref), noErr);
  }
  // The artist and album artist as the three readers show them.
  static std::string Artists(const std::string& path) {
    // The three outputs are joined in a fixed order: two lines from exiftool, one line with a
    // comma from ffprobe and one with a bar from mediainfo. Callers compare the whole string, so a
    // reader that mixes up the two artists shows by its place in it.
    const std::string exif =
        RunCommand("exiftool -s3 -UserData:Artist -ItemList:AlbumArtist '" + path + "'");
    const std::string probe =
        RunCommand("ffprobe -v error -show_entries format_tags=artist,album_artist -of csv=p=0 '" +
                   path + "'");
    const std::string info =
        RunCommand("mediainfo --Inform='General;%Performer%|%Album/Performer%' '" + path + "'");
    return exif + probe + info;
  }

  CTempFolder m_folder;
  // While this lives it is the current table that the writer finds types in. MovieTagWriterNoTable
  // does without the fixture to show what happens when there is none.
  CTagMaps m_maps;
  std::int16_t m_ref = 0;
};

TEST_F(MovieTagWriterTest, ItemsWrittenIntoAMovFileShowByType) {
  const std::string path = NewMovieFile("tagged.mov");
  // Taken before tagging, as a checksum for each packet. The streams are copied, not decoded, and
  // error output is included, so a lost packet, a changed one or a new complaint from ffmpeg makes
  // the later comparison fail.
  std::string mediaBefore =
      RunCommand("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framemd5 - 2>&1");

  CLookupList tags;
  tags.Set("TT2", "A Title");
  tags.Set("TP1", "An Artist");
  tags.Set("TP2", "Album Ärtist");
  tags.Set("TAL", "An Album");
  tags.Set("COM", "A Comment");
  tags.Set("TYE", "2007");
  tags.Set("TRK", "7");
  tags.Set("TCM", "Cy Composer");
  tags.Set("TXT", "Wy Writer");  // no item: readers would take it for the composer
  Tag(path, tags);

  // With -a repeated tags are listed too, and -G1 puts the group in front. The lines below
  // therefore check where an item is stored as well as its value: the album artist in the item
  // list, the others in the user data.
  std::string exif = RunCommand("exiftool -a -G1 -s -UserData:all -ItemList:all '" + path + "'");
  for (const char* line : {"[UserData]      Title                           : A Title",
                           "[UserData]      Artist                          : An Artist",
                           "[ItemList]      AlbumArtist                     : Album Ärtist",
                           "[UserData]      Album                           : An Album",
                           "[UserData]      Comment                         : A Comment",
                           "[UserData]      ContentCreateDate               : 2007",
                           "[UserData]      Track                           : 7",
                           "[UserData]      Composer                        : Cy Composer"})
    EXPECT_NE(exif.find(line), std::string::npos) << line << "\n" << exif;
  EXPECT_EQ(exif.find("UserData_aut"), std::string::npos) << "no author: " << exif;
  EXPECT_EQ(exif.find("Wy Writer"), std::string::npos) << exif;
  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries format_tags=composer -of csv=p=0 '" + path + "'"),
      "Cy Composer\n");
  // The artist is the artist in every reader; the album artist stays beside it.
  EXPECT_EQ(Artists(path),
            "An Artist\nAlbum Ärtist\nAn Artist,Album Ärtist\nAn Artist|Album Ärtist\n");
  // Each value in the field mediainfo reads it into.
  EXPECT_EQ(RunCommand("mediainfo --Inform='General;%Title%|%Album%|%Comment%|"
                       "%Recorded_Date%|%trk%|%Composer%' '" +
                       path + "'"),
            "A Title|An Album|A Comment|2007|7|Cy Composer\n");
  // Every packet is still there and the same.
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framemd5 - 2>&1"),
            mediaBefore);
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(MovieTagWriterTest, TaggingAgainShowsTheNewValuesOnly) {
  const std::string path = NewMovieFile("again.mov");
  CLookupList first, second;
  first.Set("TP1", "Old Artist");
  first.Set("TP2", "Old Album Artist");
  first.Set("TT2", "Old Title");
  second.Set("TP1", "New Artist");
  second.Set("TP2", "New Album Artist");
  second.Set("TT2", "New Title");
  // The two runs share nothing but the file, so the second has to find and replace items read back
  // from disk, in the user data (artist, title) and in the item list (album artist).
  Tag(path, first);
  Tag(path, second);
  EXPECT_EQ(Artists(path),
            "New Artist\nNew Album Artist\nNew Artist,New Album Artist\nNew Artist|New Album "
            "Artist\n");
  const std::string exif =
      RunCommand("exiftool -a -G1 -s -UserData:all -ItemList:all '" + path + "'");
  // The three first values start with "Old", so one search covers them, including duplicates that
  // -a would list.
  EXPECT_EQ(exif.find("Old"), std::string::npos) << exif;
  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + path + "'"),
      "New Title\n");
}

// A movie whose item list another program wrote: the values written now replace theirs there
// too (exiftool showed both artists), and its items of other tags stay.
TEST_F(MovieTagWriterTest, AnItemListFromElsewhereKeepsOnlyWhatIsNotWrittenNow) {
  const std::string path = NewMovieFile("listed.mov");
  // Builds one item around a data atom. The data atom is 16 bytes plus the text (header, indicator
  // 1, locale 0) and the item adds its own 8-byte header: "Old Artist", 10 bytes, gives sizes 26
  // and 34.
  auto item = [](const char* type, const std::string& text) {
    std::string data = std::string("\0\0\0\1\0\0\0\0", 8) + text;
    auto be32 = [](std::size_t n) {
      return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    };
    return be32(24 + text.size()) + type + be32(16 + text.size()) + "data" + data;
  };
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
  // and the A of ART is one. The t of "too" is not, so that type can stay whole.
  const std::string list = item(
                               "\xA9"
                               "ART",
                               "Old Artist") +
                           item("aART", "Old Album Artist") + item("\xA9too", "Some Muxer");
  // 0x22 is 34: the 8-byte header, 8 zero bytes, the 4 of "mdir" and 14 more zeros. The explicit
  // length 8 is needed because the literal begins with zero bytes, where a plain C string would
  // end.
  const std::string handler =
      std::string("\0\0\0\x22hdlr", 8) + std::string(8, '\0') + "mdir" + std::string(14, '\0');
  // Just the lowest size byte is filled in, which is enough here: the items take 34 + 40 + 34 =
  // 108 bytes, so the atom is 116.
  const std::string ilst = std::string{0, 0, 0, char(8 + list.size())} + "ilst" + list;
  // No size or type in front: the type goes to AddUserData as an argument of its own. The contents
  // start with 4 zero bytes of version and flags.
  const std::string meta = std::string(4, '\0') + handler + ilst;
  {
    FSSpec spec = SpecFor(path);
    std::int16_t ref = 0, resId = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, nullptr), noErr);
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(meta.data(), &h, Size(meta.size())), noErr);
    ASSERT_EQ(AddUserData(GetMovieUserData(movie), h, TypeOf("meta")), noErr);
    DisposeHandle(h);
    ASSERT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
    DisposeMovie(movie);
    CloseMovieFile(ref);
  }
  // If exiftool could not read the old artist here, its absence after tagging would prove nothing.
  ASSERT_NE(RunCommand("exiftool -s3 -ItemList:Artist '" + path + "'"), "") << "the fixture";

  CLookupList tags;
  tags.Set("TP1", "New Artist");
  Tag(path, tags);
  const std::string exif =
      RunCommand("exiftool -a -G1 -s -UserData:all -ItemList:all '" + path + "'");
  EXPECT_EQ(exif.find("Old Artist"), std::string::npos) << exif;
  // TP1 is the one key written, so the album artist and the encoder have to survive from the old
  // list.
  for (const char* line : {"[UserData]      Artist                          : New Artist",
                           "[ItemList]      AlbumArtist                     : Old Album Artist",
                           "[ItemList]      Encoder                         : Some Muxer"})
    EXPECT_NE(exif.find(line), std::string::npos) << line << "\n" << exif;
  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries format_tags=artist -of csv=p=0 '" + path + "'"),
      "New Artist\n");
}

TEST_F(MovieTagWriterTest, TrackNumberBecomesTextAndUnknownKeysAddNothing) {
  Movie movie = NewMovie();
  CLookupList tags;
  tags.Set("TRK", "7");
  tags.Set("TLA", "eng");  // a key without a QuickTime type
  tags.Set("XYZ", "?");    // not in the table
  tags.Set("TT2", "");
  CMovieTagWriter writer;
  writer.WriteTags(tags, movie);
  UserData ud = GetMovieUserData(movie);
  // The number is stored as text under this type and not as the numeric 'trkn' item that MP4 files
  // get.
  EXPECT_EQ(TextOf(ud, "\xA9trk"), "7");
  EXPECT_EQ(CountUserDataType(ud, TypeOf("trkn")), 0);
  EXPECT_EQ(TextOf(ud, "\xA9nam"), "") << "an empty value is an empty text item";
  CloseNewMovie(movie);
}

TEST_F(MovieTagWriterTest, NothingWithoutTagsUserDataOrTable) {
  // Records each call and then passes it on to the real method, so the order is seen on a writer
  // that behaves as usual. Item calls are noted as key and region, such as "TT2@0".
  struct CRecordingWriter : CMovieTagWriter {
    std::vector<std::string> calls;
    void WriteUserData(const CLookupList& tags, UserData ud) override {
      calls.push_back("WriteUserData");
      CMovieTagWriter::WriteUserData(tags, ud);
    }
    void AddUserDataItem(const CLookupEntry& tag, UserData ud, std::int16_t region) override {
      calls.push_back(std::string(tag.Name()) + "@" + std::to_string(region));
      CMovieTagWriter::AddUserDataItem(tag, ud, region);
    }
  };
  Movie movie = NewMovie();
  CLookupList empty, tags;
  tags.Set("TT2", "T");
  tags.Set("TAL", "A");

  CRecordingWriter writer;
  writer.WriteTags(empty, movie);
  writer.WriteTags(tags, nullptr);
  // Both an empty list and a null movie have to stop WriteTags before it reaches WriteUserData.
  EXPECT_TRUE(writer.calls.empty());
  writer.WriteTags(tags, movie);
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"WriteUserData", "TT2@0", "TAL@0"}))
      << "in list order";
  CloseNewMovie(movie);
}

// A plain TEST, since the fixture would bring a tag table with it; QuickTime is therefore started
// and stopped here by hand. The tag is one that does give an item when a table exists, so a count
// of 0 comes from the missing table.
TEST(MovieTagWriterNoTable, WritesNothingWithoutTheCurrentTable) {
  ASSERT_EQ(CTagMaps::Current(), nullptr);
  ASSERT_EQ(InitializeQTML(0), noErr);
  ASSERT_EQ(EnterMovies(), noErr);
  CTempFolder folder;
  FSSpec spec = SpecFor(folder.File("m.mov"));
  std::int16_t ref = 0;
  Movie movie = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            noErr);
  CLookupList tags;
  tags.Set("TT2", "T");
  CMovieTagWriter().WriteTags(tags, movie);
  EXPECT_EQ(CountUserDataType(GetMovieUserData(movie), TypeOf("\xA9nam")), 0);
  DisposeMovie(movie);
  CloseMovieFile(ref);
  ExitMovies();
  TerminateQTML();
}

}  // namespace
