// Files the ffmpeg tool writes, tagged by us, read back by independent readers: exiftool
// and mutagen find every value under its item type, and ffprobe still decodes every frame.
#include "tags/Mp4TagWriter.h"

#include "BasicUtils/LookupList.h"
#include "support/TempFolder.h"
#include "tags/TagMaps.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <map>

namespace {

struct Output {
  int status = -1;
  std::string text;
};

Output Shell(const std::string& command) {
  Output out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    out.text.append(chunk.data(), n);
  int raw = ::pclose(pipe);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// "name<sep>value" lines, the name trimmed, the first occurrence kept.
std::map<std::string, std::string> Pairs(const std::string& text, const std::string& sep) {
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t at = line.find(sep);
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at), value = line.substr(at + sep.size());
    while (!name.empty() && name.back() == ' ') name.pop_back();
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
                     " -show_entries stream=nb_read_frames -of csv=p=0 " + Quote(path));
    return o.status == 0 ? o.text : "failed";
  };
  return {count("v:0"), count("a:0")};
}

const char* const kAlbumArtist = "B\xC3\xB6rk \xE2\x80\x93 Album Artist";  // Börk – Album Artist

class Mp4TagWriterReadersTest : public ::testing::TestWithParam<bool> {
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
  }
  CTagMaps m_maps;
  CLookupList m_tags;
  CTempFolder m_folder;
};

TEST_P(Mp4TagWriterReadersTest, ReadersFindEveryValueAndEveryFrameStillDecodes) {
  const bool faststart = GetParam();
  const std::string path = m_folder.File(faststart ? "faststart.mp4" : "moov-last.mp4");
  Output made = Shell(
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
      "testsrc=size=160x120:rate=10:duration=1"
      " -f lavfi -i sine=frequency=440:duration=1 -c:v libx264 -preset ultrafast -c:a aac"
      " -shortest" +
      std::string(faststart ? " -movflags +faststart " : " ") + Quote(path) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.text;
  const FrameCounts before = CountFrames(path);
  ASSERT_NE(before.video, "failed");

  CMp4TagWriter writer;
  writer.WriteTags(m_tags, path.c_str());

  Output decoded = Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(path) + " -f null - 2>&1");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.text, "");
  const FrameCounts after = CountFrames(path);
  EXPECT_EQ(after.video, before.video);
  EXPECT_EQ(after.audio, before.audio);

  Output mutagen = Shell("PYTHONIOENCODING=utf-8 mutagen-inspect " + Quote(path) + " 2>&1");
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
  EXPECT_EQ(items.count("\xC2\xA9too"), 0u) << "ffmpeg's own udta should read free";

  EXPECT_EQ(mutagen.text.find("Wy Writer"), std::string::npos) << mutagen.text;
  Output probe = Shell("ffprobe -v error -show_entries format_tags=composer -of csv=p=0 " +
                       Quote(path) + " 2>&1");
  EXPECT_EQ(probe.text, "Cy Composer\n");

  Output exif = Shell("exiftool -a -G1 -s -ItemList:all " + Quote(path) + " 2>&1");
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
}

INSTANTIATE_TEST_SUITE_P(MovieAtomFirstOrLast, Mp4TagWriterReadersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Faststart" : "MoovLast"; });

}  // namespace
