// How the movie export components take what their sources give: a track missing, ending
// early or ending at once, pictures starting after the sound, a sound file beside pictures,
// bad samples and descriptions, and where the file goes.

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>

using namespace qtmltest;

namespace {

// Runs made-up picture and sound sources through the export components and checks the outcome with
// outside readers and a listing of the test's folder. One table holds sources that must give a
// good file, with the span expected of each track; a second holds faulty sources, each with the
// exact error it must give. Both are built from Pictures and Tone, whose good defaults an entry
// then changes. The tests between the tables deal with the file itself: when it replaces another,
// and what remains after a failure.
SVideoSource Pictures(int frames, double start = 0) {
  SVideoSource v;
  v.width = 160;
  v.height = 120;
  v.rate = 25;
  v.frames = frames;
  v.start = start;
  return v;
}

// A buffer of 4800 frames at 48000 a second lasts 0.1 s, so Tone(0.3) fills three. A test that
// changes the rate changes framesPerBuffer with it to keep that length.
SSoundSource Tone(double seconds, double start = 0) {
  SSoundSource s;
  s.rate = 48000;
  s.channels = 2;
  s.seconds = seconds;
  s.start = start;
  s.framesPerBuffer = 4800;
  return s;
}

// A false flag makes the test pass a null source, so the {} beside it goes unread. The flags tell
// what is offered and the ends what must come out: a source that ends at once has its flag true
// and its end -1.
struct STracksCase {
  const char* name;
  bool video;
  SVideoSource pictures;
  bool sound;
  SSoundSource tone;
  // What the file holds: each track's span in seconds; -1 when the track is absent.
  double videoEnd;
  double soundEnd;
};

// Ends are start plus length, on the output's clock. Pictures(5) at 25 a second ends at 0.2;
// Pictures(25, 0.4) at 0.4 + 1.0 = 1.4. Pictures from -0.2 end at 0.8 on the source's clock;
// moving the zero back by 0.2 puts their end at 1.0 and that of the sound at 1.2.
const STracksCase kTracks[] = {
    {"PicturesOnly", true, Pictures(25), false, {}, 1.0, -1},
    {"SoundOnly", false, {}, true, Tone(1.0), -1, 1.0},
    {"SoundEndsEarly", true, Pictures(25), true, Tone(0.3), 1.0, 0.3},
    {"PicturesEndEarly", true, Pictures(5), true, Tone(1.0), 0.2, 1.0},
    {"PicturesEndAtOnce", true,
     [] {
       // The source is offered but gives no picture. The file must then have no video track at
       // all, rather than an empty one.
       SVideoSource v = Pictures(25);
       v.fault = EFault::endAtOnce;
       return v;
     }(),
     true, Tone(1.0), -1, 1.0},
    {"SoundEndsAtOnce", true, Pictures(25), true,
     [] {
       SSoundSource s = Tone(1.0);
       s.fault = EFault::endAtOnce;
       return s;
     }(),
     1.0, -1},
    // The first picture is shown from the start, so that the pictures keep their places
    // against the sound.
    {"PicturesStartLate", true, Pictures(25, 0.4), true, Tone(1.4), 1.4, 1.4},
    // Silence leads the sound in.
    {"SoundStartsLate", true, Pictures(25), true, Tone(0.6, 0.4), 1.0, 1.0},
    {"SoundWithAStrayByte", true, Pictures(25), true,
     [] {
       // The end stays at 1.0: the extra byte must neither fail the export nor lengthen the sound.
       SSoundSource s = Tone(1.0);
       s.fault = EFault::strayByte;
       return s;
     }(),
     1.0, 1.0},
    // The output's clock starts at the earliest sample, before the source's zero here.
    {"PicturesStartBeforeZero", true, Pictures(25, -0.2), true, Tone(1.0), 1.0, 1.2},
};

class MovieExportTracks : public MovieTest, public ::testing::WithParamInterface<STracksCase> {};

TEST_P(MovieExportTracks, WritesAGoodFileOfWhatThereIs) {
  const STracksCase& c = GetParam();
  std::string path = PathOf("out.m4v");
  SExportRun run =
      Export(QTFourCC("M4V "), path, c.video ? &c.pictures : nullptr, c.sound ? &c.tone : nullptr);
  // The checks below read the file, so the test stops here when there is none.
  ASSERT_EQ(run.result, noErr);
  auto p = Probe(path);
  EXPECT_EQ(p.count("v.codec_name"), c.videoEnd >= 0 ? 1u : 0u);
  EXPECT_EQ(p.count("a.codec_name"), c.soundEnd >= 0 ? 1u : 0u);
  EXPECT_EQ(DecodeErrors(path), "");
  // One picture lasts 0.04 s. Starts may be off by half of that and ends by a whole one, which
  // leaves room for codec frames but not for a track that kept its late start of 0.4.
  const double frame = 1.0 / 25;
  if (c.videoEnd >= 0) {
    SPacketSpan v = PacketSpan(path, "v:0");
    EXPECT_NEAR(v.start, 0, frame / 2);
    EXPECT_NEAR(v.end, c.videoEnd, frame);
  }
  if (c.soundEnd >= 0) {
    EXPECT_NEAR(ProbeNumber(p, "a.start_time"), 0, frame / 2);
    // A duration can stand for the end because the start was just found to be near 0. For
    // SoundStartsLate it is 0.4 of silence plus 0.6 of tone.
    EXPECT_NEAR(ProbeNumber(p, "a.duration"), c.soundEnd, frame);
  }
  // Listing the whole folder also catches a temporary file left beside the result.
  EXPECT_EQ(FolderEntries(m_dir.string()), std::vector<std::string>{"out.m4v"});
}

// Google Test takes only letters, digits and underscores in these names, and no name twice, which
// binds the first field of the table.
INSTANTIATE_TEST_SUITE_P(Sources, MovieExportTracks, ::testing::ValuesIn(kTracks),
                         [](const auto& info) { return std::string(info.param.name); });

class MovieExportFiles : public MovieTest {};

TEST_F(MovieExportFiles, NoSamplesAtAllWritesNoFile) {
  SVideoSource v = Pictures(25);
  v.fault = EFault::endAtOnce;
  SSoundSource s = Tone(1);
  s.fault = EFault::endAtOnce;
  std::string path = PathOf("none.m4v");
  EXPECT_NE(Export(QTFourCC("M4V "), path, &v, &s).result, noErr);
  EXPECT_TRUE(FolderEntries(m_dir.string()).empty());
}

TEST_F(MovieExportFiles, SoundFileIgnoresThePicturesButTakesThemOff) {
  SVideoSource v = Pictures(25);
  SSoundSource s = Tone(1.0);
  s.channels = 6;
  s.rate = 22050;
  // 2205 frames at 22050 a second is again 0.1 s a buffer.
  s.framesPerBuffer = 2205;
  std::string path = PathOf("sound.aiff");
  SExportRun run = Export(QTFourCC("AIFF"), path, &v, &s);
  ASSERT_EQ(run.result, noErr);
  auto p = Probe(path);
  EXPECT_EQ(p["format.format_name"], "aiff");
  EXPECT_EQ(p["a.codec_name"], "pcm_s16be");
  EXPECT_EQ(ProbeNumber(p, "a.sample_rate"), 22050);
  EXPECT_EQ(ProbeNumber(p, "a.channels"), 6);
  // Uncompressed sound has no codec frames to round up to, so the tolerance is far tighter than
  // for the movies.
  EXPECT_NEAR(ProbeNumber(p, "a.duration"), 1.0, 0.001);
  EXPECT_EQ(p.count("v.codec_name"), 0u);
  EXPECT_EQ(run.videoPulls, 26) << "every picture taken, then the end";
  EXPECT_EQ(MediaInfo(path, "General;%Format%"), "AIFF");
}

TEST_F(MovieExportFiles, ReplacesAFileOnlyWithACompleteOne) {
  std::string path = PathOf("kept.m4v");
  // The temporary stream closes at the end of this statement, so the seven bytes are in the file
  // before the export starts.
  std::ofstream(path) << "earlier";
  SVideoSource bad = Pictures(25);
  bad.fault = EFault::garbageSize;
  EXPECT_NE(Export(QTFourCC("M4V "), path, &bad, nullptr).result, noErr);
  EXPECT_EQ(ReadFile(path), std::vector<unsigned char>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_EQ(FolderEntries(m_dir.string()), std::vector<std::string>{"kept.m4v"});

  SVideoSource good = Pictures(5);
  ASSERT_EQ(Export(QTFourCC("M4V "), path, &good, nullptr).result, noErr);
  EXPECT_EQ(Probe(path)["v.codec_name"], "h264");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // file must have 0644, not the narrower permissions temporary files often get.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the permissions a new file gets";
}

TEST_F(MovieExportFiles, AMissingFolderIsAnError) {
  SVideoSource v = Pictures(5);
  EXPECT_EQ(Export(QTFourCC("M4V "), PathOf("gone/out.m4v"), &v, nullptr).result, dirNFErr);
  // The export must not create the missing folder either.
  EXPECT_TRUE(FolderEntries(m_dir.string()).empty());
}

TEST_F(MovieExportFiles, ANameThatIsNoFileStaysAsItIs) {
  std::string pipe = PathOf("pipe");
  // Opening a pipe for writing normally waits for a reader. There is none here, so an exporter
  // that simply opened the name would hang instead of returning dupFNErr.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  SVideoSource v = Pictures(5);
  EXPECT_EQ(Export(QTFourCC("M4V "), pipe, &v, nullptr).result, dupFNErr);
  struct stat st {};
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FolderEntries(m_dir.string()), std::vector<std::string>{"pipe"});
}

TEST_F(MovieExportFiles, AFileThatCannotBeWrittenWholeLeavesNothing) {
  // A file size limit stops the writes part way, as a full disk would (root is bound by it).
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit goes down. The hard limit stays, so the old value can be restored without
  // special rights.
  struct rlimit small = before;
  small.rlim_cur = 16 * 1024;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error the exporter can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SVideoSource v = Pictures(25);
  v.width = 320;
  v.height = 240;
  SSoundSource s = Tone(1.0);
  ComponentResult result = Export(QTFourCC("M4V "), PathOf("big.m4v"), &v, &s).result;
  // The limit holds for the whole process, so it is lifted before the checks, ahead of later tests
  // and their output.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, fsDataTooBigErr);
  EXPECT_TRUE(FolderEntries(m_dir.string()).empty());
}

TEST_F(MovieExportFiles, TheMovieTakesItsTagsAfterwards) {
  // The exporter saves a movie's tags with the Movie Toolbox after the export.
  SVideoSource v = Pictures(10);
  SSoundSource s = Tone(0.4);
  std::string path = PathOf("tagged.mov");
  ASSERT_EQ(Export(QTFourCC("MooV"), path, &v, &s).result, noErr);
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0, resId = 0;
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
  Movie movie = nullptr;
  Boolean changed = 0;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, newMovieActive, &changed), noErr);
  std::string title = "Export";
  Handle text = NewHandle(Size(title.size()));
  std::memcpy(*text, title.data(), title.size());
  EXPECT_EQ(AddUserDataText(GetMovieUserData(movie), text, QTFourCC("\xA9nam"), 1, verUS), noErr);
  DisposeHandle(text);
  EXPECT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
  DisposeMovie(movie);
  EXPECT_EQ(CloseMovieFile(ref), noErr);
  auto p = Probe(path);
  EXPECT_EQ(p["v.codec_name"], "h264");
  EXPECT_EQ(p["a.codec_name"], "aac");
  // Saving the tags rewrites the movie atom. Decoding again shows that its sample offsets still
  // lead to the media.
  EXPECT_EQ(DecodeErrors(path), "");
  EXPECT_NE(RunCommand("ffprobe -v error -show_entries format_tags -of flat '" + path + "'")
                .find("Export"),
            std::string::npos);
}

// Bad input from a source: an error, and no file.
struct SBadCase {
  const char* name;
  SVideoSource pictures;
  SSoundSource tone;
  // Pictures are passed in every case; the tone only when this is true.
  bool sound;
  OSErr expected;
};

// Starts from a good source, so that a case differs from a working export in just what its lambda
// changes.
SVideoSource With(auto change) {
  SVideoSource v = Pictures(10);
  change(v);
  return v;
}

SSoundSource ToneWith(auto change) {
  SSoundSource s = Tone(1.0);
  change(s);
  return s;
}

const SBadCase kBad[] = {
    {"PictureOfGarbageSize",
     With([](SVideoSource& v) { v.fault = EFault::garbageSize; }),
     {},
     false,
     codecBadDataErr},
    {"PictureDescriptionLies",
     With([](SVideoSource& v) { v.fault = EFault::lyingDescription; }),
     {},
     false,
     invalidSampleDescription},
    {"SoundOfGarbageSize", Pictures(10),
     ToneWith([](SSoundSource& s) { s.fault = EFault::garbageSize; }), true, codecBadDataErr},
    {"SoundDescriptionLies", Pictures(10),
     ToneWith([](SSoundSource& s) { s.fault = EFault::lyingDescription; }), true,
     invalidSampleDescription},
    {"ZeroSizedPicture", With([](SVideoSource& v) { v.width = 0; }), {}, false, codecSizeErr},
    // Too wide for a description's 16 bits: the description says 70000 mod 65536, the bytes
    // are 70000 pixels a row.
    {"SeventyThousandPixelsWide",
     With([](SVideoSource& v) {
       // 70000 - 65536 = 4464 is the width the description carries, while dataWidth keeps the real
       // one. Two rows keep the buffer small.
       v.width = std::uint16_t(70000);
       v.dataWidth = 70000;
       v.height = 2;
     }),
     {},
     false,
     codecBadDataErr},
    {"AskedForAPictureWiderThanAnyCodec",
     With([](SVideoSource& v) { v.answeredWidth = 40000; }),
     {},
     false,
     codecSizeErr},
    {"UnknownCodec",
     With([](SVideoSource& v) { v.codec = QTFourCC("zzzz"); }),
     {},
     false,
     noCodecErr},
    {"UnknownPixelFormat",
     With([](SVideoSource& v) { v.pixelFormat = QTFourCC("yuvs"); }),
     {},
     false,
     noCodecErr},
    {"CompressedSound", Pictures(10),
     ToneWith([](SSoundSource& s) { s.format = QTFourCC("ima4"); }), true, badFormat},
};

class MovieExportBadInput : public MovieTest, public ::testing::WithParamInterface<SBadCase> {};

TEST_P(MovieExportBadInput, IsAnErrorAndLeavesNoFile) {
  const SBadCase& c = GetParam();
  // Both movie formats must give the same error. The first pass has to leave the folder empty, or
  // the second would fail its check too.
  for (OSType subtype : {QTFourCC("M4V "), QTFourCC("MooV")}) {
    std::string path = PathOf("bad.mp4");
    SExportRun run = Export(subtype, path, &c.pictures, c.sound ? &c.tone : nullptr);
    EXPECT_EQ(run.result, c.expected);
    EXPECT_TRUE(FolderEntries(m_dir.string()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, MovieExportBadInput, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
