// The program's own command line: the window or its reason for not opening, help, version, and
// several files at once from `converter convert`.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ConversionCheck.h"
#include "support/ScopedEnv.h"

namespace {

using namespace e2e;

// Environment() comes first, then the three variables are cleared for this test. QT_QPA_PLATFORM
// has to go as well: a platform it names, such as offscreen, would let Qt open windows without a
// display.
TEST(Program, WithoutADisplayTheWindowSaysWhyAndEndsWithOne) {
  Environment();
  StEnv display("DISPLAY", nullptr);
  StEnv wayland("WAYLAND_DISPLAY", nullptr);
  StEnv platform("QT_QPA_PLATFORM", nullptr);
  // Qualified because testing::Test has a private member named Run, which plain `Run` would find
  // first inside a test's body.
  const SRun r = e2e::Run({Bin("converter")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("converter: cannot open a display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("converter convert"), std::string::npos) << "says how to go on without one";
}

// Text that was asked for goes to the output with code 0; a wrong command line goes to the error
// stream with code 2. The "-3" is taken as the value of --jobs and refused for its range.
TEST(Program, HelpVersionAndUnknownWords) {
  Environment();
  struct SCase {
    std::vector<std::string> args;
    int code;
    const char* says;
    bool onError;
  } cases[] = {
      {{"--help"}, 0, "converter convert [--device NAME]", false},
      {{"--version"}, 0, "(Quorvane Plonder), libavformat", false},
      {{"convrt"}, 2, "unknown command 'convrt'", true},
      {{"convert", "--jobs", "-3", "a.mp4"}, 2, "--jobs is a number from 1 to", true},
  };
  for (const SCase& c : cases) {
    std::vector<std::string> argv{Bin("converter")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const SRun r = e2e::Run(argv);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0];
    EXPECT_NE((c.onError ? r.err : r.out).find(c.says), std::string::npos) << r.out << r.err;
  }
}

// Two files with two jobs. Each line is searched for on its own, so the test doesn't depend on
// which file ends first.
TEST(Program, SeveralFilesConvertAtOnceAndTheRunEndsWithASummary) {
  const std::string a = AudioVideoInput();
  const std::string b = VideoOnlyInput();
  const std::string out = NewFolder("jobs");
  const SRun r = Converter({"--device", "PSP", "--output", out, "--jobs", "2", a, b});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Not a terminal: a plain line as each starts and ends.
  EXPECT_NE(r.out.find("[1/2] av_640x480.mp4: converting\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[2/2] video_only_25fps.mp4: converting\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("converted av_640x480.mp4 -> " + out + "/av_640x480.mp4\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 converted, 0 failed in "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << "no terminal codes in a plain output";
  // Exactly the two movies, so nothing temporary stays behind in the folder.
  EXPECT_EQ(FolderEntries(out).size(), 2u);
}

}  // namespace
