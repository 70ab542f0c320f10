// Files the ffmpeg tool writes, tagged by us, read back by independent readers: exiftool
// and mutagen find every value under its item type, and ffprobe still decodes every frame.
#include "tags/Mp4TagWriter.h"

#include "BasicUtils/LookupList.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

// A status of -1 means that the command gave no exit code: the pipe could not be opened, or the
// process was ended by a signal.
struct Output {
  int status = -1;
  std::string text;
};

Output Shell(const std::string& command) {
  Output out;
  out.text = RunCommand(command, &out.status);
  return out;
}

// "name<sep>value" lines, the name trimmed, the first occurrence kept.
std::map<std::string, std::string> Pairs(const std::string& text, const std::string& sep) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splits at the first separator only, so a value may contain the separator itself. Lines
    // without one, such as headings, are skipped.
    size_t at = line.find(sep);
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at), value = line.substr(at + sep.size());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Keeps only the last word of the name, which drops the group that exiftool prints in front:
    // "[ItemList]      Title   : Tune Title" gives Title and "Tune Title".
    size_t first = name.find_last_of(' ');
    if (first != std::string::npos) name = name.substr(first + 1);
    pairs.emplace(name, value);
  }
  return pairs;
}

struct FrameCounts {
  std::string video, audio;
};

FrameCounts CountFrames(const std::string& path) {
  auto count = [&](const char* stream) {
    Output o = Shell("ffprobe -v error -count_frames -select_streams " + std::string(stream) +
                     " -show_entries stream=nb_read_frames -of csv=p=0 " + ShellQuoted(path));
    return o.status == 0 ? o.text : "failed";
  };
  return {count("v:0"), count("a:0")};
}

// The two- and three-byte UTF-8 sequences show whether the text passes through the writer and the
// readers unchanged.
const char* const kAlbumArtist = "B\xC3\xB6rk \xE2\x80\x93 Album Artist";  // Börk – Album Artist

// A file the ffmpeg tool writes, with its movie atom first or last, tagged as someone's file
// or as a file being made.
struct SReadCase {
  const char* name;
  const char* extension;
  bool faststart;
  EMp4TagPlacement placement;
};

class Mp4TagWriterReadersTest : public ::testing::TestWithParam<SReadCase> {
 protected:
  void SetUp() override {
    m_tags.Set("TT2", "Tune Title");
    m_tags.Set("TP1", "Ann Artist");
    m_tags.Set("TP2", kAlbumArtist);
    m_tags.Set("TAL", "An Album");
    m_tags.Set("TCM", "Cy Composer");
    m_tags.Set("TXT", "Wy Writer");  // no MP4 item: readers would take it for the composer
    m_tags.Set("COM", "A comment");
    m_tags.Set("TCO", "Jazz");
    m_tags.Set("TYE", "2024");
    m_tags.Set("TRK", "7");
    m_tags.Set("TCR", "(c) Someone");
  }
  CTagMaps m_maps;
  CLookupList m_tags;
  CTempFolder m_folder;
};

// The top-level atoms' types, as AtomicParsley lists them.
std::string TopLevelOrder(const std::string& path) {
  Output tree = Shell("AtomicParsley " + ShellQuoted(path) + " -T 1 2>&1");
  std::string order;
  // Top-level lines begin with "Atom " (the first after a byte-order mark).
  for (size_t at = 0; (at = tree.text.find("Atom ", at)) != std::string::npos; at += 5)
    if (at == 0 || tree.text[at - 1] == '\n' || tree.text[at - 1] == '\xBF')
      order += (order.empty() ? "" : " ") + tree.text.substr(at + 5, 4);
  return order;
}

TEST_P(Mp4TagWriterReadersTest, ReadersFindEveryValueAndEveryFrameStillDecodes) {
  const SReadCase& c = GetParam();
  const bool threeGpp = std::string(c.extension) == ".3gp";
  const std::string path = m_folder.File(std::string(c.name) + c.extension);
  Output made = Shell(
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
      "testsrc=size=176x144:rate=10:duration=1"
      " -f lavfi -i sine=frequency=440:duration=1 -c:v " +
      std::string(threeGpp ? "h263" : "libx264 -preset ultrafast") + " -c:a aac -shortest" +
      std::string(c.faststart ? " -movflags +faststart " : " ") + ShellQuoted(path) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.text;
  const FrameCounts before = CountFrames(path);
  ASSERT_NE(before.video, "failed");

  CMp4TagWriter writer;
  ASSERT_EQ(writer.WriteTags(m_tags, path.c_str(), c.placement), EMp4TagResult::kWritten);

  // A file being made ends with its movie atom before the media; someone's keeps its media
  // where it was, so the movie atom is last unless the tags fit where it was.
  const std::string order = TopLevelOrder(path);
  if (c.placement == EMp4TagPlacement::kHeaderFirst) {
    EXPECT_LT(order.find("moov"), order.find("mdat")) << order;
  } else {
    EXPECT_EQ(order, c.faststart ? "ftyp free free mdat moov free" : "ftyp free mdat moov");
  }

  // The next edit, as of someone's file, fits the room the first one left: nothing moves, the
  // movie atom stays on its side of the media, the file keeps its size (at the end of the file
  // it may grow where it is).
  const auto size = std::filesystem::file_size(path);
  const bool first = order.find("moov") < order.find("mdat");
  m_tags.Set("TT2", "Tune Title, Edited");
  ASSERT_EQ(writer.WriteTags(m_tags, path.c_str()), EMp4TagResult::kWritten);
  const std::string edited = TopLevelOrder(path);
  EXPECT_EQ(edited.find("moov") < edited.find("mdat"), first) << edited;
  if (first || order.rfind("moov") + 4 != order.size()) {
    EXPECT_EQ(std::filesystem::file_size(path), size) << edited;
  }
  m_tags.Set("TT2", "Tune Title");
  ASSERT_EQ(writer.WriteTags(m_tags, path.c_str()), EMp4TagResult::kWritten);

  Output decoded =
      Shell("ffmpeg -nostdin -v error -xerror -i " + ShellQuoted(path) + " -f null - 2>&1");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.text, "");
  const FrameCounts after = CountFrames(path);
  EXPECT_EQ(after.video, before.video);
  EXPECT_EQ(after.audio, before.audio);

  Output mutagen = Shell("PYTHONIOENCODING=utf-8 mutagen-inspect " + ShellQuoted(path) + " 2>&1");
  ASSERT_EQ(mutagen.status, 0) << mutagen.text;
  auto items = Pairs(mutagen.text, "=");
  const std::pair<const char*, std::string> byType[] = {
      {"\xC2\xA9nam", "Tune Title"},
      {"\xC2\xA9"
       "ART",
       "Ann Artist"},
      {"aART", kAlbumArtist},
      {"\xC2\xA9"
       "alb",
       "An Album"},
      {"\xC2\xA9"
       "wrt",
       "Cy Composer"},
      {"\xC2\xA9"
       "cmt",
       "A comment"},
      {"\xC2\xA9gen", "Jazz"},
      {"\xC2\xA9"
       "day",
       "2024"},
      {"trkn", "(7, 0)"},
  };
  for (const auto& [type, value] : byType) {
    EXPECT_EQ(items[type], value) << type << "\n" << mutagen.text;
  }
  EXPECT_EQ(items.count("\xC2\xA9too"), threeGpp ? 0u : 1u)
      << "the ffmpeg tool's own item, of a type not written, stays";

  EXPECT_EQ(mutagen.text.find("Wy Writer"), std::string::npos) << mutagen.text;
  Output probe = Shell("ffprobe -v error -show_entries format_tags=composer -of csv=p=0 " +
                       ShellQuoted(path) + " 2>&1");
  EXPECT_EQ(probe.text, "Cy Composer\n");

  Output exif = Shell("exiftool -a -G1 -s -ItemList:all " + ShellQuoted(path) + " 2>&1");
  ASSERT_EQ(exif.status, 0) << exif.text;
  auto tags = Pairs(exif.text, ": ");
  const std::pair<const char*, std::string> byName[] = {
      {"Title", "Tune Title"}, {"Artist", "Ann Artist"},      {"AlbumArtist", kAlbumArtist},
      {"Album", "An Album"},   {"Composer", "Cy Composer"},   {"Comment", "A comment"},
      {"Genre", "Jazz"},       {"ContentCreateDate", "2024"}, {"TrackNumber", "7"},
  };
  for (const auto& [name, value] : byName) {
    EXPECT_EQ(tags[name], value) << name << "\n" << exif.text;
  }

  if (!threeGpp) return;
  Output copyright = Shell("ffprobe -v error -show_entries format_tags=copyright -of csv=p=0 " +
                           ShellQuoted(path) + " 2>&1");
  EXPECT_EQ(copyright.text, "(c) Someone\n") << "its 'cprt' asset box read as empty text";
  // AtomicParsley reads a 3GP file's tags from its asset boxes only.
  Output assets = Shell("AtomicParsley " + ShellQuoted(path) + " -t 2>&1");
  for (const char* line :
       {"\"titl\" [lang=und (utf8)] : Tune Title", "\"perf\" [lang=und (utf8)] : Ann Artist",
        "\"albm\" [lang=und (utf8)] : An Album  |  Track: 7",
        "\"auth\" [lang=und (utf8)] : Wy Writer", "\"dscp\" [lang=und (utf8)] : A comment",
        "\"gnre\" [lang=und (utf8)] : Jazz", "\"yrrc\" : 2024"})
    EXPECT_NE(assets.text.find(line), std::string::npos) << line << "\n" << assets.text;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Mp4TagWriterReadersTest,
    ::testing::Values(SReadCase{"MoovLast", ".mp4", false, EMp4TagPlacement::kKeepInPlace},
                      SReadCase{"Faststart", ".mp4", true, EMp4TagPlacement::kKeepInPlace},
                      SReadCase{"MoovLastMade", ".mp4", false, EMp4TagPlacement::kHeaderFirst},
                      SReadCase{"FaststartMade", ".mp4", true, EMp4TagPlacement::kHeaderFirst},
                      SReadCase{"ThreeGppMade", ".3gp", true, EMp4TagPlacement::kHeaderFirst}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Fragments after the movie atom: moving it would leave them behind, and the ffmpeg tool
// could no longer open the file; it is refused and left as it was.
TEST(Mp4TagWriterFragmentsTest, AFragmentedFileIsRefusedAndStaysAsItWas) {
  CTagMaps maps;
  CTempFolder folder;
  const std::string path = folder.File("fragmented.mp4");
  Output made = Shell(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4"
      " -movflags frag_keyframe+empty_moov " +
      ShellQuoted(path) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.text;
  const std::vector<std::uint8_t> before = ReadAll(path);
  CLookupList tags;
  tags.Set("TT2", "Title");
  for (EMp4TagPlacement placement :
       {EMp4TagPlacement::kKeepInPlace, EMp4TagPlacement::kHeaderFirst})
    EXPECT_EQ(CMp4TagWriter().WriteTags(tags, path.c_str(), placement), EMp4TagResult::kFragmented);
  EXPECT_EQ(ReadAll(path), before);
}
