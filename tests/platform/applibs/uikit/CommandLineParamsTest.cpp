/*
 * Checks how a command line is split into one file name and named parameters, and how a path is
 * judged to be audio by its extension. The parser is driven by a table whose rows each give the
 * arguments, the expected file, the expected value of "p" and the result of Parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/CommandLineParams.h"
#include "uikit/WmpSyncer.h"

TEST(CommandLineParams, FileAndParameters) {
  struct Case {
    std::vector<const char*> args;
    const char* file;
    const char* p;  // null: no "p"
    bool ok;
  };
  // A switch takes the next argument as its value unless that begins with a dash: in "-p -q=1
  // clip.mp4", p stays empty and the file is still found.
  const Case cases[] = {
      {{}, "", nullptr, true},
      {{"/abs/clip.mp4"}, "/abs/clip.mp4", nullptr, true},  // an absolute path is a file
      {{"clip.mp4", "-p", "Album"}, "clip.mp4", "Album", true},
      {{"-p", "Album", "clip.mp4"}, "clip.mp4", "Album", true},
      {{"-p=A=B", "clip.mp4"}, "clip.mp4", "A=B", true},  // only the first '=' splits
      {{"--p=Album", "clip.mp4"}, "clip.mp4", "Album", true},
      {{"-p=", "clip.mp4"}, "clip.mp4", "", true},
      {{"clip.mp4", "-p"}, "clip.mp4", "", true},  // a switch without value
      {{"-p", "-q=1", "clip.mp4"}, "clip.mp4", "", true},
      {{"-p", "one", "-p", "two", "c"}, "c", "two", true},  // the last wins
      {{"first", "second"}, "first", nullptr, true},
      {{"--", "-odd-name.mp4"}, "-odd-name.mp4", nullptr, true},
      {{"-", "clip.mp4"}, "clip.mp4", nullptr, false},
      {{"-=x", "clip.mp4"}, "clip.mp4", nullptr, false},
  };
  for (const Case& c : cases) {
    // The program's name comes first, as in main, so the empty row passes a count of 1.
    std::vector<const char*> argv = {"tool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CCommandLineParams params;
    EXPECT_EQ(params.Parse(static_cast<int>(argv.size()), argv.data()), c.ok);
    // The file is compared for refused rows too: a bare "-" makes Parse return false, yet clip.mp4
    // is still taken.
    EXPECT_STREQ(params.GetFile(), c.file);
    const char* p = params.GetParams().GetValue("p");
    if (c.p == nullptr)
      EXPECT_EQ(p, nullptr) << c.file;
    else
      EXPECT_STREQ(p, c.p);
  }
}

TEST(WmpSyncer, AudioOnlyByExtension) {
  EXPECT_TRUE(CWmpSyncer::IsAudioOnlyFile("/a/b/song.MP3"));
  EXPECT_TRUE(CWmpSyncer::IsAudioOnlyFile("book.m4b"));
  EXPECT_FALSE(CWmpSyncer::IsAudioOnlyFile("clip.mp4"));
  EXPECT_FALSE(CWmpSyncer::IsAudioOnlyFile("/music.mp3/clip"));  // the folder's dot is no extension
  // A name that is nothing but a dot and letters has no extension.
  EXPECT_FALSE(CWmpSyncer::IsAudioOnlyFile(".mp3"));
  EXPECT_FALSE(CWmpSyncer::IsAudioOnlyFile(nullptr));
}
