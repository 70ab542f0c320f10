// `converter convert --tag` on every device, every field set: one conversion per device, read
// by exiftool, mutagen, ffprobe, mediainfo and AtomicParsley against one table of which key
// each must show, and the top-level boxes in the order they have.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "ConversionCheck.h"
#include "support/ScopedEnv.h"
#include "support/TopAtoms.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

// What writes a device's tags, which decides the readers' keys.
enum class EKind {
  kItemList,  // an MP4 item list
  kThreeGpp,  // the item list and the 3GPP asset boxes
  kMovie,     // a QuickTime movie's text items (the album artist in an item list)
};

struct SDevice {
  const char* name;
  const char* extension;
  EKind kind;
  const char* boxes;  // the top-level boxes of the tagged file
};

void PrintTo(const SDevice& d, std::ostream* os) { *os << d.name; }

// The movie header before the media data, but on the PSP, whose own files have it last.
const SDevice kDevices[] = {
    {"PSP", ".mp4", EKind::kItemList, "ftyp uuid free mdat moov"},
    {"MPEG-4", ".mp4", EKind::kItemList, "ftyp moov free mdat"},
    {"iPod", ".m4v", EKind::kItemList, "ftyp moov free mdat"},
    {"iPhone", ".m4v", EKind::kItemList, "ftyp moov free mdat"},
    {"Apple TV", ".m4v", EKind::kItemList, "ftyp moov free mdat"},
    {"3GP", ".3gp", EKind::kThreeGpp, "ftyp moov free mdat"},
    {"MP4", ".mp4", EKind::kItemList, "ftyp moov free mdat"},
    {"MOV", ".mov", EKind::kMovie, "ftyp moov free wide mdat"},
    {"QuickTime", ".mov", EKind::kMovie, "ftyp moov free wide mdat"},
};

// 255 characters, most of them two bytes long; the last is no space, which readers trim.
std::string LongComment() {
  std::string text;
  for (int i = 0; text.size() < 400; ++i) text += i % 2 ? "Ünïcödé " : "Ωμέγα ";
  std::string cut;
  int characters = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 255) break;
    cut += c;
  }
  if (cut.back() == ' ') cut.back() = '.';
  return cut;
}

// One field: what --tag names, its value, and the key each reader shows it under; null where
// a reader never shows it, with the reason beside the row.
struct SField {
  const char* tag;
  std::string value;
  const char* itemList;   // exiftool -ItemList:all (item list files; a movie's album artist)
  const char* userData;   // exiftool -UserData:all (movies; 3GP asset boxes)
  const char* mutagen;    // mutagen-inspect, item list files
  const char* ffprobe;    // -show_entries format_tags
  const char* mediainfo;  // its General section
  const char* atom;       // AtomicParsley -t, item list files but 3GP
  const char* asset;      // AtomicParsley -t, 3GP: the asset box
};

const std::vector<SField>& Fields() {
  static const std::vector<SField> fields = {
      {"Title", "Sur la plage à l'été", "Title", "Title", "©nam", "title", "Movie name", "©nam",
       "titl"},
      {"Artist", "Zoë Ångström", "Artist", "Artist", "©ART", "artist", "Performer", "©ART", "perf"},
      {"Album artist", "Пётр Чайковский", "AlbumArtist", nullptr, "aART", "album_artist",
       "Album/Performer", "aART", nullptr},
      {"Album", "Été", "Album", "Album", "©alb", "album", "Album", "©alb", "albm"},
      {"Genre", "Jazz", "Genre", "Genre", "©gen", "genre", "Genre", "©gen", "gnre"},
      {"Year", "2007", "ContentCreateDate", "ContentCreateDate", "©day", "date", "Recorded date",
       "©day", "yrrc"},
      {"Comment", LongComment(), "Comment", "Comment", "©cmt", "comment", "Comment", "©cmt",
       "dscp"},
      {"Composer", "Cy Composer", "Composer", "Composer", "©wrt", "composer", "Composer", "©wrt",
       nullptr},
      // A movie's track number is text; mediainfo names it by its type there.
      {"Track", "7", "TrackNumber", "Track", "trkn", "track", "Track name/Position", "trkn",
       nullptr},
      {"Copyright", "© 2007 Zoë", "Copyright", "Copyright", "©cpy", "copyright", "Copyright",
       "©cpy", "cprt"},
      // exiftool names these two by their types.
      {"Audio File URL", "http://example.org/a", "UserData_url", "UserData_url", "©url", "URL",
       "Track name/Url", "©url", nullptr},
      {"Original Artist", "Ann Original", "OriginalArtist", "UserData_ope", "©ope",
       "original_artist", "Original/Performer", "©ope", nullptr},
  };
  return fields;
}

// "Label   : value" lines of one section of mediainfo's report.
std::map<std::string, std::string> MediaInfoGeneral(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream lines(Run({"mediainfo", path}).out);
  std::string line;
  while (std::getline(lines, line) && line != "General") {
  }
  while (std::getline(lines, line) && !line.empty()) {
    const std::size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string label = line.substr(0, colon);
    label.erase(label.find_last_not_of(' ') + 1);
    values.emplace(label, line.substr(colon + 3));
  }
  return values;
}

// `name=value` lines, as mutagen-inspect writes them.
std::map<std::string, std::string> Pairs(const std::string& text, const std::string& separator) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(separator);
    if (at != std::string::npos)
      values.emplace(line.substr(0, at), line.substr(at + separator.size()));
  }
  return values;
}

std::string Shows(const std::map<std::string, std::string>& values, const char* key) {
  auto it = values.find(key);
  return it != values.end() ? it->second : "(not shown)";
}

class TagsEndToEnd : public testing::TestWithParam<SDevice> {};

TEST_P(TagsEndToEnd, EveryReaderShowsEveryTagTheFileHolds) {
  const SDevice& d = GetParam();
  const bool movie = d.kind == EKind::kMovie, threeGpp = d.kind == EKind::kThreeGpp;
  const std::string input =
      Make("tags_source.mp4",
           {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
            "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
  std::string name;
  for (const char* p = d.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  const std::string folder = NewFolder("tags/" + name);
  std::vector<std::string> args = {"--device", d.name, "--output", folder};
  for (const SField& f : Fields())
    args.insert(args.end(), {"--tag", std::string(f.tag) + "=" + f.value});
  // No MP4 item or movie text item reads as the writer; 3GP files keep it as the author.
  // Nothing holds the conductor.
  args.insert(args.end(), {"--tag", "Writer=Wy Writer", "--tag", "Conductor=Con Ductor", input});
  const SRun run = Converter(args);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(
      run.err.find(std::string(d.name) + (threeGpp ? " files have no place for the tag Conductor;"
                                                   : " files have no place for the tags "
                                                     "Writer, Conductor;")),
      std::string::npos)
      << run.err;
  const std::string output = folder + "/tags_source" + d.extension;
  ASSERT_TRUE(fs::exists(output)) << run.out;

  EXPECT_EQ(TopAtomOrder(output), d.boxes);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;

  const auto itemList = ExifTags(output, "ItemList");
  const auto userData = ExifTags(output, "UserData");
  StEnv utf8("PYTHONIOENCODING", "utf-8");
  const auto mutagen = Pairs(e2e::Run({"mutagen-inspect", output}).out, "=");
  const CProbeValues probe = ProbeValues(output, {"-show_entries", "format_tags"});
  const auto info = MediaInfoGeneral(output);
  const std::string parsley = e2e::Run({"AtomicParsley", output, "-t"}).out;
  for (const SField& f : Fields()) {
    SCOPED_TRACE(f.tag);
    // A movie's track number is text, and a text value reads the same everywhere.
    const std::string number = f.value == "7" && !movie ? "(7, 0)" : f.value;
    if (movie) {
      // Only the album artist is in an item list, which mutagen reads; AtomicParsley reads no
      // QuickTime movie.
      if (f.userData != nullptr) {
        EXPECT_EQ(Shows(userData, f.userData), f.value);
      } else {
        EXPECT_EQ(Shows(itemList, f.itemList), f.value);
        EXPECT_EQ(Shows(mutagen, f.mutagen), f.value);
      }
      EXPECT_EQ(
          Shows(info, f.mediainfo == std::string("Track name/Position") ? "trk" : f.mediainfo),
          f.value);
    } else {
      EXPECT_EQ(Shows(itemList, f.itemList), f.value);
      EXPECT_EQ(Shows(mutagen, f.mutagen), number);
      EXPECT_EQ(Shows(info, f.mediainfo), f.value);
      // AtomicParsley reads a 3GP file's asset boxes instead of its item list.
      std::string line = std::string("Atom \"") + f.atom + "\" contains: " + f.value;
      if (threeGpp)
        line = f.asset == nullptr ? ""
               : f.asset == std::string("yrrc")
                   ? "User data \"yrrc\" : " + f.value
                   : std::string("User data \"") + f.asset + "\" [lang=und (utf8)] : " + f.value;
      if (!line.empty()) {
        EXPECT_NE(parsley.find(line), std::string::npos) << line << "\n" << parsley;
      }
    }
    EXPECT_EQ(Shows(probe, (std::string("format.tags.") + f.ffprobe).c_str()), f.value);
  }
  // The writer reads as nobody's composer, and the author of a 3GP file.
  EXPECT_EQ(Shows(probe, "format.tags.composer"), "Cy Composer");
  const std::string everything = e2e::Run({"exiftool", "-a", "-G1", "-s", output}).out;
  EXPECT_EQ(everything.find("Wy Writer") != std::string::npos, threeGpp) << everything;
  if (threeGpp) {
    EXPECT_EQ(Shows(userData, "Author"), "Wy Writer");
    EXPECT_NE(parsley.find("\"auth\" [lang=und (utf8)] : Wy Writer"), std::string::npos) << parsley;
  }
  EXPECT_EQ(everything.find("Con Ductor"), std::string::npos) << everything;
}

INSTANTIATE_TEST_SUITE_P(Devices, TagsEndToEnd, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<SDevice>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
