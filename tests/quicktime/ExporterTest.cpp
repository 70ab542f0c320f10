// The QuickTime export engine driven as its filter drives it, writing through the real movie
// export components; files are read back with ffprobe.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ExportFeed.h"
#include "converter/ConversionCheck.h"
#include "quicktime/QuickTimeErrors.h"
#include "quicktime/QuickTimeInitializer.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"
#include "support/TopAtoms.h"
#include "tags/TagMaps.h"

namespace {
namespace fs = std::filesystem;

std::string Title(const std::string& path) {
  return ProbeValues(path, {"-show_entries", "format_tags=title"})["format.tags.title"];
}

// Member order matters here. Members are destroyed in reverse, so the exporter goes first, while
// its listener, the folder it writes to, the tag table and QuickTime itself are all still there.
// Moving m_exporter above m_end would let it outlive the listener it broadcasts to.
class QuickTimeExporterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fatal: without QuickTime the test body is not run at all.
    ASSERT_TRUE(m_quickTime.IsInitialized());
    m_exporter.Broadcaster().AddListener(&m_end);
  }
  void SetTitle(const char* title) {
    CLookupList tags;
    // "TT2" is the three-letter ID3v2.2 name for the title; in the finished file ffprobe shows it
    // as `title`.
    tags.Set("TT2", title);
    m_exporter.SetTags(tags);
  }
  // Starts, feeds the clip and waits for the export to end by itself; then stops.
  bool ExportClip(const SClip& clip, const std::string& path) {
    if (!StartExport(m_exporter, clip, path)) return false;
    CClipFeed feed(m_exporter, clip);
    feed.Join();
    const bool finished = m_end.WaitFor(CQuickTimeExporter::kExportFinished, 60000);
    // Only after the wait: a Stop during the export ends it without an announcement, and
    // `finished` would be false.
    m_exporter.Stop();
    return finished;
  }

  CQuickTimeInitializer m_quickTime;
  CTagMaps m_tagMaps;  // the tag writers' table, as a filter holds it
  CTempFolder m_folder{"quicktime-exporter"};
  CExportEnd m_end;
  CQuickTimeExporter m_exporter;
};

// Each export type writes its container with its codecs; tags go into every file but the
// AIFF one ('AIFF' is found under the sound manufacturer), and the movie atom stays before
// the media.
struct STypeCase {
  const char* name;
  OSType type;
  const char* format;  // ffprobe's format_name holds this
  const char* videoCodec;
  const char* audioCodec;
  bool tagged;
  const char* boxes;  // the top-level boxes of the tagged file
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ExportTypeTest : public QuickTimeExporterTest,
                       public testing::WithParamInterface<STypeCase> {};

TEST_P(ExportTypeTest, WritesItsFileWithTagsByType) {
  const STypeCase& c = GetParam();
  m_exporter.SetExportType(c.type);
  SetTitle("A title");
  SClip clip;
  clip.video = c.videoCodec != nullptr;
  const std::string path = m_folder.File(std::string("out.") + c.name);
  ASSERT_TRUE(ExportClip(clip, path));
  EXPECT_EQ(m_end.Count(CQuickTimeExporter::kExportFailed), 0);
  ASSERT_TRUE(fs::exists(path));
  const e2e::SStreams s = e2e::ReadStreams(path);
  EXPECT_NE(s.format.find(c.format), std::string::npos) << s.format;
  if (c.videoCodec != nullptr) {
    ASSERT_GE(s.video, 0);
    EXPECT_EQ(s.Stream(s.video, "codec_name"), c.videoCodec);
    EXPECT_EQ(s.Stream(s.video, "width"), "64");
    EXPECT_EQ(s.Stream(s.video, "height"), "48");
  }
  ASSERT_GE(s.audio, 0);
  EXPECT_EQ(s.Stream(s.audio, "codec_name"), c.audioCodec);
  EXPECT_NEAR(s.duration, 1.0, 0.1);
  EXPECT_EQ(Title(path), c.tagged ? "A title" : "");
  if (c.boxes != nullptr) {
    EXPECT_EQ(TopAtomOrder(path), c.boxes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, ExportTypeTest,
    testing::Values(
        STypeCase{"mov", kQTFileTypeMovie, "mov", "h264", "aac", true, "ftyp moov free wide mdat"},
        STypeCase{"mp4", kQTFileTypeMP4, "mp4", "mpeg4", "aac", true, "ftyp moov free mdat"},
        STypeCase{"3gp", kQTFileType3GPP, "3gp", "mpeg4", "aac", true, "ftyp moov free mdat"},
        STypeCase{"m4v", kQTFileTypeM4V, "mp4", "h264", "aac", true, "ftyp moov free mdat"},
        STypeCase{"m4vp", kQTFileTypeM4VP, "mp4", "h264", "aac", true, "ftyp moov free mdat"},
        STypeCase{"m4vh", kQTFileTypeM4VH, "mp4", "h264", "aac", true, "ftyp moov free mdat"},
        STypeCase{"aiff", kQTFileTypeAIFF, "aiff", nullptr, "pcm_s16be", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuickTimeExporterTest, StopDuringTheExportAnnouncesNothingAndStillTags) {
  m_exporter.SetExportType(kQTFileTypeMovie);
  SetTitle("Stopped");
  SClip clip;
  clip.frames = 50;
  // All 50 frames are delivered but neither input ends, so the export cannot finish by itself and
  // it is Stop that closes the file.
  clip.endVideo = clip.endAudio = false;
  const std::string path = m_folder.File("stopped.mov");
  ASSERT_TRUE(StartExport(m_exporter, clip, path));
  {
    CClipFeed feed(m_exporter, clip);
    feed.Join();
  }
  m_exporter.Stop();
  EXPECT_EQ(m_end.Count(CQuickTimeExporter::kExportFinished), 0);
  EXPECT_EQ(m_end.Count(CQuickTimeExporter::kExportFailed), 0);
  // A stop is not a failure, even though no finish was announced.
  EXPECT_TRUE(SUCCEEDED(m_exporter.GetFailure()));
  ASSERT_TRUE(fs::exists(path)) << "the samples queued before the stop are written";
  EXPECT_EQ(Title(path), "Stopped");
  // The component is closed: the next start opens a new one.
  SClip again;
  // The same exporter is used again, so a component or thread left over from the stopped export
  // would show here.
  EXPECT_TRUE(ExportClip(again, m_folder.File("again.mov")));
}

// A failed export says why, announces the failure instead of the finished file and leaves no
// file.
struct SFailureCase {
  const char* name;
  const char* file;  // in the test's folder
  // 128 against 64 makes a frame of 128 * 48 * 4 = 24576 bytes, where the announced format calls
  // for 12288.
  WORD frameWidth;   // of the frames delivered, against the 64 announced
  const char* reason;
};

class ExportFailureTest : public QuickTimeExporterTest,
                          public testing::WithParamInterface<SFailureCase> {};

TEST_P(ExportFailureTest, FailsWithItsReasonAndLeavesNoFile) {
  const SFailureCase& c = GetParam();
  m_exporter.SetExportType(kQTFileTypeMP4);
  SetTitle("Never");
  SClip clip;
  const std::string path = m_folder.File(c.file);
  // The start succeeds in both cases, the missing folder included; the failure arrives later, as a
  // broadcast.
  ASSERT_TRUE(StartExport(m_exporter, clip, path));
  // Only the feed sees the changed width. The exporter was started with `clip` and keeps expecting
  // its size.
  SClip delivered = clip;
  delivered.width = c.frameWidth;
  {
    CClipFeed feed(m_exporter, delivered);
    feed.Join();
  }
  EXPECT_TRUE(m_end.WaitFor(CQuickTimeExporter::kExportFailed, 60000));
  m_exporter.Stop();
  EXPECT_EQ(m_end.Count(CQuickTimeExporter::kExportFinished), 0);
  std::string reason;
  EXPECT_TRUE(FAILED(m_exporter.GetFailure(&reason)));
  EXPECT_EQ(reason, c.reason);
  EXPECT_FALSE(fs::exists(path));
  // Checks the whole folder, because a partial file under another name would escape the check on
  // `path`.
  EXPECT_TRUE(e2e::FolderEntries(m_folder.Path().string()).empty()) << "nor a temporary one";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailureTest,
    testing::Values(SFailureCase{"noFolder", "missing/out.mp4", 64,
                                 "the output folder does not exist"},
                    SFailureCase{"frameOfAnotherSize", "out.mp4", 128,
                                 "the QuickTime export refused a sample it was handed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag step that cannot write (the file may grow only a little past what the export wrote,
// as on a device that fills then) fails the export with the reason and leaves no file: moving
// the media may have broken it.
TEST_F(QuickTimeExporterTest, ATagStepThatFailsSaysWhyAndLeavesNoFile) {
  const OSType types[] = {kQTFileTypeM4V, kQTFileTypeMovie};
  std::uintmax_t sizes[2] = {};
  SClip clip;
  for (int i = 0; i < 2; ++i) {
    m_exporter.SetExportType(types[i]);
    const std::string untagged = m_folder.File("untagged");
    ASSERT_TRUE(ExportClip(clip, untagged));
    sizes[i] = fs::file_size(untagged);
    fs::remove(untagged);
  }
  SetTitle("Never");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    m_exporter.SetExportType(types[i]);
    const std::string path = m_folder.File("tagged");
    {
      // Less than the room a movie atom moved before the media takes.
      StFileSizeLimit limit(sizes[i] + 2048);
      ASSERT_TRUE(limit.Made());
      ExportClip(clip, path);
    }
    std::string reason;
    EXPECT_TRUE(FAILED(m_exporter.GetFailure(&reason)));
    EXPECT_EQ(reason, FileFailureText(EFileFailure::kTooLarge));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(e2e::FolderEntries(m_folder.Path().string()).empty()) << "nor a temporary one";
  }
}

TEST_F(QuickTimeExporterTest, TrackThatWaitsInVainFailsTheExport) {
  m_exporter.SetExportType(kQTFileTypeMovie);
  m_exporter.SetDataTimeout(300);
  SClip clip;
  clip.endVideo = false;  // the pictures stop, their input does not end
  const std::string path = m_folder.File("short.mov");
  ASSERT_TRUE(StartExport(m_exporter, clip, path));
  {
    CClipFeed feed(m_exporter, clip);
    feed.Join();
  }
  EXPECT_TRUE(m_end.WaitFor(CQuickTimeExporter::kExportFailed, 30000));
  m_exporter.Stop();
  std::string reason;
  EXPECT_TRUE(FAILED(m_exporter.GetFailure(&reason)));
  EXPECT_EQ(reason, "no picture arrived for 0.3 seconds, so the file would end early")
      << "the wait it had, not the default";
  EXPECT_FALSE(fs::exists(path)) << "a file cut short is not kept";
}

TEST_F(QuickTimeExporterTest, MissingComponentFailsTheStartAndKeepsTheFile) {
  m_exporter.SetExportType(QTFourCC("none"));
  // A file already under the output name. The start fails before anything is written, so the file
  // must still be there afterwards; no feed is needed.
  const std::string path = m_folder.Write("kept.mov", "mine");
  SClip clip;
  EXPECT_FALSE(StartExport(m_exporter, clip, path));
  std::string reason;
  EXPECT_TRUE(FAILED(m_exporter.GetFailure(&reason)));
  EXPECT_EQ(reason, "QuickTime has no movie export component for 'none'");
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(QuickTimeExporterTest, SettingsDialogTouchesNoFile) {
  m_exporter.SetExportType(kQTFileTypeMovie);
  EXPECT_FALSE(m_exporter.ShowSettingsDialog()) << "no output path: no dialog";
  const std::string path = m_folder.Write("mine.mov", "the user's own file");
  m_exporter.SetFileName(path.c_str());
  const BYTE settings[] = {1, 2, 3};
  // Stored before the dialog is tried, so that the size check at the end can tell whether a
  // cancelled dialog cleared or replaced them.
  m_exporter.SetSettings(settings, sizeof settings);
  // There is no display here: the dialog answers as cancelled and the settings stay.
  EXPECT_FALSE(m_exporter.ShowSettingsDialog());
  // The content is compared, since a file that was opened for writing and emptied would still
  // exist.
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file");
  DWORD size = 0;
  m_exporter.GetSettings(nullptr, &size);
  EXPECT_EQ(size, sizeof settings);
}

// A settings container whose picture settings name `codec`.
std::vector<BYTE> NamingCodec(OSType codec) {
  std::vector<BYTE> bytes = {0, 0, 0, 30, 'v', 'i', 'd', 'e', 0, 0, 0, 22, 's', 'p', 't', 'l'};
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(BYTE(codec >> shift));
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 24, 0, 0, 2, 0});
  return bytes;
}

// 32-bit RGB always; planar 4:2:0 wherever the codec that will encode it takes it (a device's
// own codecs, a movie's H.264, or JPEG), not for a codec that encodes RGB.
TEST_F(QuickTimeExporterTest, TakesRgbAndPlanarPicturesForTheirCodecs) {
  struct SCase {
    OSType type;
    OSType codec;  // in the settings; 0: none
    bool planar;
  };
  const SCase cases[] = {{kQTFileTypeM4V, 0, true},
                         {kQTFileType3GPP, 0, true},
                         {kQTFileTypeMP4, 0, true},
                         {kQTFileTypeMovie, 0, true},
                         {kQTFileTypeMovie, QTFourCC("jpeg"), true},
                         {kQTFileTypeMovie, QTFourCC("png "), false},
                         {kQTFileTypeMovie, QTFourCC("rpza"), false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(FourCCText(c.type) + " " + FourCCText(c.codec));
    m_exporter.SetExportType(c.type);
    const std::vector<BYTE> settings = c.codec ? NamingCodec(c.codec) : std::vector<BYTE>{};
    m_exporter.SetSettings(settings.data(), DWORD(settings.size()));
    for (INT code : {100, 101, 102, 103, 106, 200, 201, 204, 0})
      EXPECT_FALSE(m_exporter.IsVideoFormatSupported(64, 48, false, 25, code, 4.0 / 3)) << code;
    EXPECT_TRUE(m_exporter.IsVideoFormatSupported(64, 48, false, 25, 107, 4.0 / 3));
    for (INT code : {207, 208, 210})
      EXPECT_EQ(m_exporter.IsVideoFormatSupported(64, 48, false, 25, code, 4.0 / 3), c.planar)
          << code;
  }
}

TEST_F(QuickTimeExporterTest, TakesTheRatesASoundDescriptionHolds) {
  EXPECT_TRUE(m_exporter.IsAudioFormatSupported(48000, 6, 16));
  EXPECT_TRUE(m_exporter.IsAudioFormatSupported(8000, 1, 8));
  EXPECT_FALSE(m_exporter.IsAudioFormatSupported(96000, 2, 16)) << "beyond 16.16";
}

TEST_F(QuickTimeExporterTest, SettingsAreStoredAndHandedBack) {
  DWORD size = 99;
  m_exporter.GetSettings(nullptr, &size);
  EXPECT_EQ(size, 0u);
  const BYTE settings[] = {9, 8, 7, 6};
  m_exporter.SetSettings(settings, sizeof settings);
  m_exporter.GetSettings(nullptr, &size);
  ASSERT_EQ(size, 4u);
  BYTE copy[4] = {};
  m_exporter.GetSettings(copy, &size);
  EXPECT_EQ(std::memcmp(copy, settings, 4), 0);
  // Null with a length of 0 empties the store, and the length reads as 0 again, as it did before
  // the first SetSettings.
  m_exporter.SetSettings(nullptr, 0);
  m_exporter.GetSettings(nullptr, &size);
  EXPECT_EQ(size, 0u);
}

}  // namespace
