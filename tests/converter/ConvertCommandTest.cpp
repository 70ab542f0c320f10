/*
 * Calls the convert command inside the test process, with string streams for its output, and
 * checks exit code and wording. Code 2 stands for a refused command line, 1 for a file that failed
 * and 0 for success. Two tests leave the command out and ask UTagNames directly, one from typed
 * name to key, the other from keys to the names a device's files cannot hold. The last test
 * changes the working directory of the whole process and puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appframe2/DeviceProfile.h"
#include "converter/ConvertCommand.h"
#include "converter/TagNames.h"
#include "support/TempFolder.h"
#include "tags/TagMaps.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunConvert(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunConvertCommand(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(ConvertCommand, RefusesCommandLinesItCannotRunBeforeConvertingAnything) {
  // Each row has one fault, and message is a piece of the expected text, found anywhere in it; a
  // closing line feed pins the end of a line. The two Colour rows with an unknown name check the
  // start and the end of one message. The -1 row shows that the word after an option is its value
  // even with a dash in front, and quicktime in small letters passes as a device, since the
  // complaint is about the codec.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no files to convert"},
      {{"--device", "Toaster", "a.avi"},
       "unknown device 'Toaster'; devices: PSP iPod iPhone Apple TV 3GP MP4 MOV QuickTime MPEG-4"},
      {{"--quality", "best", "a.avi"}, "--quality is low, normal or high"},
      {{"--tag", "Title", "a.avi"}, "a tag is written NAME=VALUE"},
      {{"--tag", "Colour=red", "a.avi"},
       "unknown tag 'Colour'; a tag is named by a key such as TT2 or by one of: Artist, "
       "Copyright,"},
      {{"--tag", "Colour=red", "a.avi"}, ", Year, Album, Album artist, Comment, Date, Track\n"},
      {{"--output", "/dev/null", "a.avi"}, "is not a folder that can be written"},
      {{"-x.avi"}, "-x.avi is no option\n"},
      {{"--tag", "Title=-x", "--quiet", "a.avi"}, "--quiet is no option"},
      {{"--device", "MOV", "--video-codec", "png", "a.avi"},
       "--video-codec, --audio-format and --key-frame-rate are for the QuickTime device, not MOV"},
      {{"--key-frame-rate", "5", "a.avi"}, "are for the QuickTime device, not PSP"},
      {{"--device", "quicktime", "--video-codec", "mpg2", "a.avi"},
       "--video-codec is one of avc1 mp4v h263 SVQ1 cvid jpeg rpza png raw, not 'mpg2'"},
      {{"--device", "QuickTime", "--audio-format", "flac", "a.avi"},
       "--audio-format is one of mp4a sowt twos ulaw alaw ima4, not 'flac'"},
      {{"--device", "QuickTime", "--key-frame-rate", "-1", "a.avi"},
       "--key-frame-rate is a number from 0 (every frame a key frame) to 108000, not '-1'"},
      {{"--device", "QuickTime", "--key-frame-rate", "5x", "a.avi"}, "not '5x'"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunConvert(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

// The names users type for the common fields, in any case, beside the table's keys and names.
TEST(ConvertCommand, TagsAreNamedByKeyByNameOrByTheCommonName) {
  CTagMaps maps;
  // Whole names are compared, without regard to case: Albums is not taken for Album, and Album
  // artist has a key of its own. Year and Date both lead to TYE.
  const std::pair<const char*, const char*> names[] = {
      {"TT2", "TT2"},     {"tt2", "TT2"},         {"Title", "TT2"},        {"TITLE", "TT2"},
      {"Album", "TAL"},   {"album title", "TAL"}, {"Album artist", "TP2"}, {"album ARTIST", "TP2"},
      {"Comment", "COM"}, {"comments", "COM"},    {"Track", "TRK"},        {"Track Number", "TRK"},
      {"Date", "TYE"},    {"year", "TYE"},        {"Composer", "TCM"},     {"genre", "TCO"},
      {"Writer", "TXT"},  {"Colour", ""},         {"Albums", ""},          {"", ""},
  };
  for (const auto& [name, key] : names) EXPECT_EQ(UTagNames::KeyFor(maps, name), key) << name;
}

// What each device's files cannot hold, by what writes their tags.
TEST(ConvertCommand, TagsADeviceCannotHoldAreNamed) {
  CTagMaps maps;
  // TP3 is given twice and expected once, and the names come back in the order of the keys: Writer
  // for TXT, then Conductor for TP3.
  const std::vector<std::string> keys = {"TT2", "TXT", "TP3", "TAL", "TP3", "TRK", "TP2"};
  for (const SDeviceProfile& device : DeviceProfiles()) {
    SCOPED_TRACE(device.name);
    const std::vector<std::string> expected =
        device.name == "3GP" ? std::vector<std::string>{"Conductor"}  // the writer is the author
                             : std::vector<std::string>{"Writer", "Conductor"};
    EXPECT_EQ(UTagNames::NotHeld(maps, device.exportFilter, keys), expected);
  }
}

TEST(ConvertCommand, ListsTheDevicesWithWhatEachWrites) {
  const Outcome o = RunConvert({"--list-devices"});
  EXPECT_EQ(o.code, 0);
  int lines = 0;
  for (const char* device :
       {"PSP ", "iPod ", "iPhone ", "Apple TV ", "3GP ", "MP4 ", "MOV ", "QuickTime ", "MPEG-4 "}) {
    // The line feed put before the output lets the first line match like the others, so a device
    // counts only at the start of a line.
    EXPECT_NE(("\n" + o.out).find(std::string("\n") + device), std::string::npos) << device;
    ++lines;
  }
  // As many line feeds as devices: no heading, no extra line, and the last line is ended too.
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), lines) << o.out;
  EXPECT_NE(o.out.find(".m4v  H.264 Baseline up to 640x480"), std::string::npos) << o.out;
}

// A file whose name begins with a dash would be taken for an option; the message says how to
// name it, and "--" ends the options.
TEST(ConvertCommand, AFileNamedLikeAnOptionIsNamedHowToGive) {
  CTempFolder folder;
  const fs::path before = fs::current_path();
  // The dash has to be the first character of the argument, so the file is named relative to the
  // working directory, which is put back before folder is removed.
  fs::current_path(folder.Path());
  std::ofstream("-clip.mkv") << "not media";
  const Outcome o = RunConvert({"-clip.mkv"});
  const Outcome after = RunConvert({"--output", "out", "--", "-clip.mkv"});
  fs::current_path(before);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "converter convert: -clip.mkv is no option; to convert the file of that name, write "
            "./-clip.mkv or put -- before the files\n");
  EXPECT_EQ(after.code, 1) << "taken as a file, which is no media";
  EXPECT_NE(after.err.find("-clip.mkv"), std::string::npos) << after.err;
}

}  // namespace
