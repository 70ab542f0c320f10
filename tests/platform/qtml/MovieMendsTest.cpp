// Movie Toolbox faults that real readers showed: a track without samples that made the whole
// file unreadable, compressed sound refused for its packet layout, and text the readers took
// for Mac-encoded.

#include "CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qtmltest;

// Builds small movies through the Movie Toolbox calls and checks what those calls return and, for
// two of the movies, what ffprobe and exiftool read from the finished file. Sound samples are
// described by SoundDescription, whose packet figures decide how AddMediaSample counts the data it
// is given. Each movie must be saved and closed before an outside program looks at it. The text
// test goes round twice: it writes a movie, reopens it to add a title, and saves it again.
class MovieMends : public MovieTest {};

// Gives the caller a handle to dispose of. The packet counts are per channel: samplesPerPacket
// frames take bytesPerPacket bytes in each channel.
Handle SoundDescription(OSType format, std::int16_t channels, std::uint32_t samplesPerPacket,
                        std::uint32_t bytesPerPacket, std::int16_t compressionID) {
  Handle h = NewHandleClear(sizeof(SoundDescriptionV1));
  SoundDescriptionV1 d{};
  // The second 1 is the version, which announces the four packet fields after the basic record.
  // The rate is 16.16 fixed point, shifted as unsigned because 44100 << 16 does not fit a signed
  // 32-bit integer.
  d.desc = {sizeof d, format, 0, 0, 1, 1, 0, 0, channels, 16, compressionID, 0, 44100u << 16};
  d.samplesPerPacket = samplesPerPacket;
  d.bytesPerPacket = bytesPerPacket;
  // One packet across all channels: 34 bytes for each of two channels gives 68.
  d.bytesPerFrame = bytesPerPacket * std::uint32_t(channels);
  d.bytesPerSample = 2;
  std::memcpy(*h, &d, sizeof d);
  return h;
}

TEST_F(MovieMends, ATrackThatGotNoSampleIsLeftOutAndTheVideoStillReads) {
  std::string path = PathOf("empty-sound.mov");
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  Movie movie = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            noErr);
  Track video = NewMovieTrack(movie, 64 << 16, 48 << 16, 0);
  Media vmedia = NewTrackMedia(video, VideoMediaType, 600, nullptr, 0);
  // This track has a media but gets no sample, so it has neither a duration nor a description to
  // write.
  Track sound = NewMovieTrack(movie, 0, 0, 0x100);
  Media smedia = NewTrackMedia(sound, SoundMediaType, 44100, nullptr, 0);
  NewMovieTrack(movie, 0, 0, 0);  // and one that never got media

  CTestPicture picture(64, 48);
  ComponentInstance sc = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  Rect bounds = picture.Bounds();
  ImageDescriptionHandle desc = nullptr;
  for (int n = 0; n < 5; ++n) {
    picture.Draw(n);
    // The sequence begins on the first drawn picture and fills desc, which every AddMediaSample
    // call below passes on.
    if (n == 0) {
      ASSERT_EQ(SCCompressSequenceBegin(sc, picture.PixMap(), &bounds, &desc), noErr);
    }
    Handle data = nullptr;
    std::int32_t size = 0;
    std::int16_t notSync = 0;
    ASSERT_EQ(SCCompressSequenceFrame(sc, picture.PixMap(), &bounds, &data, &size, &notSync),
              noErr);
    // Each frame lasts 40 units of the 600 scale, so the five frames make 200 units, a third of a
    // second.
    ASSERT_EQ(AddMediaSample(vmedia, data, 0, std::uint32_t(size), 40, desc, 1, notSync, nullptr),
              noErr);
  }
  CloseComponent(sc);
  ASSERT_EQ(InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(vmedia), 0x10000), noErr);
  EXPECT_EQ(GetMediaDuration(smedia), 0);
  std::int16_t resId = movieInDataForkResID;
  // The movie atom is written while the file is still open; the outside readers below need it to
  // find the stream.
  ASSERT_EQ(AddMovieResource(movie, ref, &resId, nullptr), noErr);
  CloseMovieFile(ref);
  DisposeMovie(movie);

  EXPECT_EQ(DecodeErrors(path), "");
  // The exact match on one line also proves that neither empty track shows up as a stream.
  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "'"),
      "video\n");
  EXPECT_EQ(ProbeStream(path, "v:0")["nb_read_packets"], "5");
}

TEST_F(MovieMends, CompressedSoundIsCountedInPacketsOfItsDescription) {
  CTestMovie movie(PathOf("ima4.mov"), SoundMediaType, 44100);
  ASSERT_TRUE(movie.Ok());
  Handle ima = SoundDescription(kIMACompression, 2, 64, 34, fixedCompression);
  Handle buffer = NewHandleClear(680);
  // Starts at -1 so that the 0 expected after the first call must have been written by it.
  TimeValue at = -1;
  // 640 frames of stereo IMA: ten packets of 68 bytes.
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 680, 1, ima, 640, 0, &at), noErr);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 680, 1, ima, 640, 0, &at), noErr);
  EXPECT_EQ(at, 640);
  // Each call brings 640 / 64 = 10 packets, so two calls leave 20 entries, while the duration
  // still counts frames: 2 * 640 = 1280.
  EXPECT_EQ(GetMediaSampleCount(movie.TheMedia()), 20) << "one table sample per packet";
  EXPECT_EQ(GetMediaDuration(movie.TheMedia()), 1280);
  // 650 frames are ten packets of 64 and 10 frames over.
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 680, 1, ima, 650, 0, &at), paramErr)
      << "not whole packets";
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 679, 1, ima, 640, 0, &at), paramErr)
      << "not the packets' bytes";

  // Packets that vary in size come one per call.
  Handle aac = SoundDescription(kMPEG4AudioFormat, 2, 1024, 0, variableCompression);
  // With 0 bytes per packet the size cannot be checked against the description, so 371 bytes pass
  // as one packet of 1024 frames. The next call claims 2048 frames, two packets, and nothing would
  // tell where the first one ends.
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 371, 1, aac, 1024, 0, &at), noErr);
  EXPECT_EQ(AddMediaSample(movie.TheMedia(), buffer, 0, 600, 1, aac, 2048, 0, &at), paramErr);
  DisposeHandle(ima);
  DisposeHandle(aac);
  DisposeHandle(buffer);
  EXPECT_EQ(movie.Finish(), noErr);
}

TEST_F(MovieMends, UserDataTextIsUtf8UnderTheRegionsLanguage) {
  std::string path = PathOf("cafe.mov");
  {
    // The inner scope ends this movie's life before the same file is opened again for update.
    CTestMovie movie(path, SoundMediaType, 44100);
    // Stereo 16-bit sound takes 4 bytes a frame, so this is a tenth of a second of silence.
    Handle pcm = NewHandleClear(4410 * 4);
    Handle desc = SoundDescription(k16BitLittleEndianFormat, 2, 1, 2, notCompressed);
    ASSERT_EQ(AddMediaSample(movie.TheMedia(), pcm, 0, 4410 * 4, 1, desc, 4410, 0, nullptr), noErr);
    DisposeHandle(pcm);
    DisposeHandle(desc);
    ASSERT_EQ(movie.Finish(), noErr);
  }
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
  Movie movie = nullptr;
  std::int16_t resId = 0;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, nullptr), noErr);
  Handle text = nullptr;
  // Five bytes for four characters: the accented letter takes two in UTF-8.
  PtrToHand("Caf\xC3\xA9", &text, 5);
  UserData ud = GetMovieUserData(movie);
  ASSERT_EQ(AddUserDataText(ud, text, QTFourCC("\xA9nam"), 1, verUS), noErr);
  Handle back = NewHandle(0);
  ASSERT_EQ(GetUserDataText(ud, back, QTFourCC("\xA9nam"), 1, verUS), noErr);
  EXPECT_EQ(std::string(*back, size_t(GetHandleSize(back))), "Caf\xC3\xA9");
  Handle item = NewHandle(0);
  ASSERT_EQ(GetUserData(ud, item, QTFourCC("\xA9nam"), 1), noErr);
  // The raw item starts with a 16-bit text size and a 16-bit language, so the two bytes read next
  // must exist.
  ASSERT_GE(GetHandleSize(item), 4);
  // Each letter is stored as five bits counted from 'a' = 1: e, n, g are 5, 14, 7, and 5 << 10 |
  // 14 << 5 | 7 is 0x15C7.
  EXPECT_EQ(std::uint8_t((*item)[2]) << 8 | std::uint8_t((*item)[3]), 0x15C7) << "packed \"eng\"";
  DisposeHandle(text);
  DisposeHandle(back);
  DisposeHandle(item);
  ASSERT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
  DisposeMovie(movie);
  CloseMovieFile(ref);

  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + path + "'"),
      "Caf\xC3\xA9\n");
  EXPECT_NE(RunCommand("exiftool -a -G1 -s -UserData:all '" + path + "'").find("Caf\xC3\xA9"),
            std::string::npos);
}

}  // namespace
