// `converter convert` run the way hostile surroundings run it: signals the program started with
// ignored (nohup, a background job), settings past what the machine can take.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "ConversionCheck.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

// The signal is ignored in this process while the program starts, so the program inherits it
// ignored, as `nohup` (SIGHUP) or a shell's background job (SIGINT) leaves it.
class StIgnored {
 public:
  explicit StIgnored(int signal) : m_signal(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal, &ignore, &m_old);
  }
  ~StIgnored() { sigaction(m_signal, &m_old, nullptr); }
  StIgnored(const StIgnored&) = delete;
  StIgnored& operator=(const StIgnored&) = delete;

 private:
  int m_signal;
  struct sigaction m_old {};
};

// A signal inherited as ignored stays ignored, while the file is written and in the program's
// first moments alike: the file converts and is kept.
TEST(HostileRuns, ASignalInheritedAsIgnoredLeavesTheRunAlone) {
  const struct {
    const char* name;
    int signal;
    int waitMs;  // for the file being written; 0: at once
  } cases[] = {
      {"hang-up under nohup", SIGHUP, 30000},
      {"interrupt of a background job, while writing", SIGINT, 30000},
      {"interrupt of a background job, at start", SIGINT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = NewFolder(std::string("ignored/") + std::to_string(&c - cases));
    SSignalled r;
    {
      StIgnored ignored(c.signal);
      r = SignalWhileWriting({"--output", folder, LongInput()}, folder, c.signal, c.waitMs, true);
    }
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"long_60s.mp4"});
  }
}

// A number at once past what the machine takes is its most, said once; the files convert.
TEST(HostileRuns, JobsPastTheMachinesMostAreItsMost) {
  const std::string folder = NewFolder("jobs_capped");
  const SRun r = Converter({"--jobs", "2147483647", "--output", folder, AudioVideoInput()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      r.err, said,
      std::regex("--jobs 2147483647 is more than this machine takes; ([0-9]+) convert at once\n")))
      << r.err;
  const int most = std::stoi(said[1]);
  EXPECT_GE(most, 1);
  EXPECT_LE(most, std::min(64, 4 * int(std::thread::hardware_concurrency())));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"av_640x480.mp4"});
}

// An output folder too deep for any file it would hold is refused before a folder of it is made.
TEST(HostileRuns, AnOutputFolderTooDeepIsRefusedBeforeAnyFolderIsMade) {
  const std::string base = NewFolder("too_deep");
  std::string deep = base;
  while (deep.size() < 300) deep += "/deeper";
  const SRun r = Converter({"--output", deep, AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("converter convert: the output path \"" + deep +
                       "/av_640x480.mp4\" is too long; choose an output folder with a shorter "
                       "path\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(FolderEntries(base).empty()) << "nothing of the tree is built";
}

// A movie's text item holds 65535 bytes: a longer title is shortened to its whole characters
// that fit, and the result says so; one that fits is kept as it is, and nothing is said.
TEST(HostileRuns, ATitleTooLongForAMovieIsShortenedAndSaidSo) {
  const std::string longest(65535, 'T');
  std::string longer;
  while (longer.size() < 70000) longer += "\xC3\xA9";  // é: the cut would fall inside one
  const struct {
    std::string title;
    std::size_t kept;
    bool said;
  } cases[] = {{longest, 65535, false}, {longer, 65534, true}};
  for (const char* device : {"MOV", "QuickTime"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(device) + ", " + std::to_string(c.title.size()) + " bytes");
      const std::string folder =
          NewFolder(std::string("long_title/") + device + std::to_string(c.title.size()));
      const SRun r = Converter(
          {"--device", device, "--tag", "Title=" + c.title, "--output", folder, AudioVideoInput()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string note =
          "the title is longer than the 65535 bytes a movie's text item holds, and was shortened "
          "to fit";
      EXPECT_EQ(r.out.find(note) != std::string::npos, c.said) << r.out;
      const auto tags = ExifTags(folder + "/av_640x480.mov", "UserData");
      ASSERT_TRUE(tags.count("Title")) << "the title is not dropped";
      EXPECT_EQ(tags.at("Title"), c.title.substr(0, c.kept));
    }
  }
}

// A device that fills while the tags go into a finished movie (the movie fits, the tags that
// grow it do not) says that it is full, as every other write does; nothing is left.
TEST(HostileRuns, ADiskThatFillsDuringTheTagPassSaysSo) {
  const std::string input =
      Make("tag_pass_1s.mp4",
           {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "mpeg4", "-c:a", "aac"});
  const std::string reference = NewFolder("tag_pass_reference");
  ASSERT_EQ(Converter({"--device", "MOV", "--output", reference, input}).exitCode, 0);
  const auto untagged = fs::file_size(reference + "/tag_pass_1s.mov");
  const std::string title = "Title=" + std::string(16000, 'T');
  // From room for the untagged movie alone to room for the tagged one (tmpfs counts pages).
  for (std::size_t extra = 0; extra <= 24 * 1024; extra += 4096) {
    SCOPED_TRACE("room for " + std::to_string(extra) + " bytes past the untagged movie");
    const std::string folder = NewFolder("tag_pass_" + std::to_string(extra));
    const std::string size = std::to_string((untagged + extra + 4095) / 4096 * 4096 + 4096);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here";
    const SRun r = Converter({"--device", "MOV", "--tag", title, "--output", folder, input});
    const std::vector<std::string> left = FolderEntries(folder);
    ::umount(folder.c_str());
    if (r.exitCode == 0) continue;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no space left on the output device"), std::string::npos) << r.err;
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

}  // namespace
