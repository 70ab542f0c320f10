// CMovieTagWriter over the QuickTime stand-in: items by type in outside readers, and the
// order and choice of the Movie Toolbox calls.

#include "tags/MovieTagWriter.h"

#include "BasicUtils/LookupList.h"
#include "qtml/QuickTime.h"
#include "support/TempFolder.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

FSSpec SpecFor(const std::string& path) {
  std::string name = std::string(1, char(path.size())) + path;
  FSSpec spec{};
  FSMakeFSSpec(0, 0, reinterpret_cast<ConstStr255Param>(name.data()), &spec);
  return spec;
}

OSType TypeOf(const char* four) {
  return (OSType(std::uint8_t(four[0])) << 24) | (OSType(std::uint8_t(four[1])) << 16) |
         (OSType(std::uint8_t(four[2])) << 8) | OSType(std::uint8_t(four[3]));
}

std::string TextOf(UserData ud, const char* type) {
  Handle h = NewHandle(0);
  std::string text = GetUserDataText(ud, h, TypeOf(type), 1, 0) == noErr
                         ? std::string(*h, size_t(GetHandleSize(h)))
                         : "(none)";
  DisposeHandle(h);
  return text;
}

class MovieTagWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitializeQTML(0), noErr);
    ASSERT_EQ(EnterMovies(), noErr);
  }
  void TearDown() override {
    ExitMovies();
    TerminateQTML();
  }

  // A new movie in memory (its file exists but is never saved).
  Movie NewMovie() {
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

  CTempFolder m_folder;
  CTagMaps m_maps;
  std::int16_t m_ref = 0;
};

TEST_F(MovieTagWriterTest, ItemsWrittenIntoAMovFileShowByType) {
  std::string path = m_folder.File("tagged.mov");
  RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
      "sine=sample_rate=44100 -t 1 "
      "-c:v mpeg4 -c:a pcm_s16le '" +
      path + "'");
  std::string mediaBefore =
      RunCommand("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framemd5 - 2>&1");

  CLookupList tags;
  tags.Set("TT2", "A Title");
  tags.Set("TP1", "An Artist");
  tags.Set("TAL", "An Album");
  tags.Set("COM", "A Comment");
  tags.Set("TYE", "2007");
  tags.Set("TRK", "7");
  // As the exporter does for a finished 'MooV' file.
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0, resId = 0;
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
  Movie movie = nullptr;
  Boolean changed = 0;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, &changed), noErr);
  auto writer = std::make_unique<CMovieTagWriter>();
  writer->WriteTags(tags, movie);
  writer.reset();
  EXPECT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
  DisposeMovie(movie);
  EXPECT_EQ(CloseMovieFile(ref), noErr);

  std::string exif = RunCommand("exiftool -a -G1 -s -UserData:all '" + path + "'");
  for (const char* line :
       {"Title                           : A Title", "UserData_aut                    : An Artist",
        "Album                           : An Album", "Comment                         : A Comment",
        "ContentCreateDate               : 2007", "Track                           : 7"})
    EXPECT_NE(exif.find(std::string("[UserData]      ") + line), std::string::npos) << line << "\n"
                                                                                    << exif;
  // Each value in the field mediainfo reads it into.
  EXPECT_EQ(RunCommand("mediainfo --Inform='General;%Title%|%Performer%|%Album%|%Comment%|"
                       "%Recorded_Date%|%trk%' '" +
                       path + "'"),
            "A Title|An Artist|An Album|A Comment|2007|7\n");
  // Every packet is still there and the same.
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framemd5 - 2>&1"),
            mediaBefore);
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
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
  EXPECT_EQ(TextOf(ud, "\xA9trk"), "7");
  EXPECT_EQ(CountUserDataType(ud, TypeOf("trkn")), 0);
  EXPECT_EQ(TextOf(ud, "\xA9nam"), "") << "an empty value is an empty text item";
  CloseNewMovie(movie);
}

TEST_F(MovieTagWriterTest, NothingWithoutTagsUserDataOrTable) {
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
  EXPECT_TRUE(writer.calls.empty());
  writer.WriteTags(tags, movie);
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"WriteUserData", "TT2@0", "TAL@0"}))
      << "in list order";
  CloseNewMovie(movie);
}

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
