// Damaged sources through `converter convert` on every device: a file is converted as far as it
// can be read, and the result says what could not be; or it fails with the reason and leaves no
// file. Nothing that was not written is counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "ConversionCheck.h"
#include "appframe2/DeviceProfile.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Write(const std::string& name, const std::vector<char>& bytes) {
  const std::string path = NewFolder("damaged_inputs/" + name) + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// Where the first video packet at or after `seconds` (from the first one) begins in the file.
std::size_t VideoPacketAt(const std::string& path, double seconds) {
  const CProbeValues packets =
      ProbeValues(path, {"-select_streams", "v:0", "-show_entries", "packet=pts_time,pos"});
  double first = -1;
  for (int i = 0;; ++i) {
    const std::string at = "packets.packet." + std::to_string(i) + ".";
    if (packets.count(at + "pos") == 0) break;
    const double time = std::stod(packets.at(at + "pts_time"));
    if (first < 0) first = time;
    if (time - first >= seconds - 1e-3) return std::stoull(packets.at(at + "pos"));
  }
  ADD_FAILURE() << "no video packet at " << seconds << " s in " << path;
  return 0;
}

// 6 s of picture and sound in a transport stream, a key frame each second.
std::string SixSecondStream() {
  return Make("six.ts",
              {"-f",   "lavfi",   "-i",      "testsrc2=size=320x240:rate=25:duration=6",
               "-f",   "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=6",
               "-c:v", "libx264", "-preset", "veryfast",
               "-bf",  "0",       "-g",      "25",
               "-c:a", "aac",     "-f",      "mpegts"});
}

std::string OutputOf(const std::string& folder) {
  const std::vector<std::string> entries = FolderEntries(folder);
  return entries.size() == 1 ? folder + "/" + entries[0] : std::string();
}

// One device of each engine: FFmpeg, a QuickTime export component, the movie encoder.
const char* const kEngines[] = {"PSP", "MOV", "QuickTime"};

// Zeros inside a transport stream (an interrupted download, a crashed recorder) end nothing: a run
// put in costs nothing, a run in place of media is named, and the file is converted to its end.
TEST(DamagedSources, ZerosInsideATransportStreamAreReadPast) {
  const std::string source = SixSecondStream();
  const std::vector<char> whole = Bytes(source);
  const std::size_t at2 = VideoPacketAt(source, 2.0), at3 = VideoPacketAt(source, 3.0),
                    at4 = VideoPacketAt(source, 4.0);
  std::vector<char> put = whole;
  put.insert(put.begin() + std::ptrdiff_t(at3), 1 << 20, '\0');
  std::vector<char> over = whole;
  std::fill(over.begin() + std::ptrdiff_t(at2), over.begin() + std::ptrdiff_t(at4), '\0');
  struct {
    const char* name;
    std::string path;
    double from, to;  // the stretch named, s; from < 0: none
  } const cases[] = {
      {"a MiB of zeros put in", Write("zeros_put_in.ts", put), -1, -1},
      {"2 s overwritten", Write("zeros_over.ts", over), 2.0, 4.0},
  };
  for (const auto& c : cases) {
    for (const char* device : kEngines) {
      SCOPED_TRACE(std::string(c.name) + " to " + device);
      const std::string folder = NewFolder(std::string("zeros_inside/") + device + c.name);
      const SRun r = Converter({"--device", device, "--output", folder, c.path});
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_NEAR(ReadStreams(OutputOf(folder)).duration, 6.0, 0.1);
      if (c.from >= 0) {
        // The sound lost with the pictures lies up to a few tenths before them in the file.
        std::smatch said;
        ASSERT_TRUE(std::regex_search(
            r.out, said,
            std::regex("\n[^:\n]+\\.ts: could not be read from ([0-9.]+) s to ([0-9.]+) s\n")))
            << r.out;
        EXPECT_NEAR(std::stod(said[1]), c.from, 0.15);
        EXPECT_NEAR(std::stod(said[2]), c.to, 0.15);
        EXPECT_NE(r.out.find("1 converted with gaps, 0 failed"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.out.find("could not be read"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 converted, 0 failed"), std::string::npos) << r.out;
      }
    }
  }
}

// 2 s of media followed by 50 GB of zeros (sparse: no disk is spent on them) get one answer on
// every device, at once: the 2 s converted, the rest named.
TEST(DamagedSources, AZeroTailGetsOneAnswerOnEveryDevice) {
  const std::string source = Make(
      "zero_tail.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f",
                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v",
                       "libx264", "-preset", "veryfast", "-c:a", "aac", "-f", "mpegts"});
  if (fs::file_size(source) < (50ull << 30)) fs::resize_file(source, 50ull << 30);
  for (const SDeviceProfile& device : DeviceProfiles()) {
    SCOPED_TRACE(device.name);
    const std::string folder = NewFolder("zero_tail/" + device.name);
    const SRun r = Converter({"--device", device.name, "--output", folder, source});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("zero_tail.ts: could not be read from 2.0 s to its end (the last 53.7 GB, "
                         "zeros)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 converted with gaps, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(2.0 s of media"), std::string::npos) << r.out;
    EXPECT_NEAR(ReadStreams(OutputOf(folder)).duration, 2.0, 0.1);
  }
}

// A download or a copy cut short: what there is converts, the result says where the media ends,
// and the summary counts only that.
TEST(DamagedSources, ASourceCutShortIsSaidToEndWhereItEnds) {
  const std::string whole = Make(
      "four.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi",
                   "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264",
                   "-preset", "veryfast", "-c:a", "aac", "-movflags", "+faststart"});
  std::vector<char> bytes = Bytes(whole);
  bytes.resize(bytes.size() / 2);
  const std::string cut = Write("cut_short.mp4", bytes);
  for (const char* device : {"PSP", "iPod", "MP4", "MOV", "QuickTime"}) {
    SCOPED_TRACE(device);
    const std::string folder = NewFolder(std::string("cut_short/") + device);
    const SRun r = Converter({"--device", device, "--output", folder, cut});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const double written = ReadStreams(OutputOf(folder)).duration;
    EXPECT_GT(written, 1.0);
    EXPECT_LT(written, 3.0);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        r.out, said,
        std::regex("\ncut_short\\.mp4: the source ends at ([0-9.]+) s of the 4.0 s it declares\n")))
        << r.out;
    EXPECT_NEAR(std::stod(said[1]), written, 0.1);
    ASSERT_TRUE(std::regex_search(r.out, said, std::regex("\\(([0-9.]+) s of media"))) << r.out;
    EXPECT_NEAR(std::stod(said[1]), written, 0.1);
    EXPECT_NE(r.out.find("1 converted, 0 failed"), std::string::npos) << "no gap inside it";
  }
  // The whole file says nothing of the kind.
  const SRun r = Converter({"--output", NewFolder("cut_short/whole"), whole});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("the source ends"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(4.0 s of media"), std::string::npos) << r.out;
}

// An audio book cut off after its index holds no sound at all: the movie encoder makes no movie
// of its empty track, and nothing of its declared length is counted.
TEST(DamagedSources, AMovieWithNoSampleIsRefused) {
  const std::string folder = NewFolder("empty_movie");
  const SRun r = Converter(
      {"--device", "QuickTime", "--output", folder, Shared("extra/m4b_truncated_after_moov.m4b")});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("neither pictures nor sound arrived to be written"), std::string::npos)
      << r.err;
  EXPECT_TRUE(FolderEntries(folder).empty());
  EXPECT_NE(r.out.find("0 converted, 1 failed in"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("of media"), std::string::npos) << r.out;
}

// A picture track none of whose pictures can be read fails on every device with the reason,
// with or without sound beside it: neither a sound-only file nor an empty one is the source.
TEST(DamagedSources, AFileWhosePicturesAreAllDamagedFailsOnEveryDevice) {
  const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                            "testsrc2=size=320x240:rate=25:duration=2"};
  const std::vector<std::string> damaged = {"-c:v", "mpeg4",  "-q:v",
                                            "5",    "-bsf:v", "noise=amount=2"};
  auto make = [&](const std::string& name, std::vector<std::string> sound) {
    std::vector<std::string> args = picture;
    args.insert(args.end(), sound.begin(), sound.end());
    args.insert(args.end(), damaged.begin(), damaged.end());
    return Make(name, args);
  };
  const std::string inputs[] = {
      make("pictures_damaged.mkv",
           {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac"}),
      make("pictures_damaged_silent.mkv", {}),
  };
  for (const std::string& input : inputs) {
    for (const SDeviceProfile& device : DeviceProfiles()) {
      SCOPED_TRACE(fs::path(input).filename().string() + " to " + device.name);
      const std::string folder =
          NewFolder("pictures_damaged/" + fs::path(input).stem().string() + "/" + device.name);
      const SRun r = Converter({"--device", device.name, "--output", folder, input});
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(": its video cannot be read"), std::string::npos) << r.err;
      EXPECT_TRUE(FolderEntries(folder).empty());
      EXPECT_NE(r.out.find("0 converted, 1 failed in"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
