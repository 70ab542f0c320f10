// `converter convert` run as a user runs it: the program, the registered pspexport.ax and the
// bridge, in an environment of the test's own; the results are read back with ffprobe, the
// ffmpeg tool and exiftool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "ConversionCheck.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

constexpr double kFrame = 1001.0 / 30000.0;  // one frame of the device's 29.97 fps
constexpr double kAacFrame = 1024.0 / 48000.0;

// Everything the device asks of a file, read independently of the code that wrote it.
void ExpectPlayablePsp(const std::string& output, const std::string& source, bool sourceHasAudio) {
  ASSERT_TRUE(fs::exists(output)) << output;
  const SStreams out = ReadStreams(output);
  EXPECT_TRUE(out.format.find("psp") != std::string::npos || out.brand == "MSNV")
      << "format " << out.format << ", major brand " << out.brand;
  EXPECT_EQ(out.streamCount, 2);
  ASSERT_GE(out.video, 0);
  ASSERT_GE(out.audio, 0) << "a PSP file carries an audio track even for a silent input";
  EXPECT_EQ(out.Stream(out.video, "codec_name"), "mpeg4");
  EXPECT_EQ(out.Stream(out.video, "width"), "320");
  EXPECT_EQ(out.Stream(out.video, "height"), "240");
  EXPECT_EQ(out.Stream(out.video, "r_frame_rate"), "30000/1001");
  EXPECT_EQ(out.Stream(out.audio, "codec_name"), "aac");
  EXPECT_EQ(out.Stream(out.audio, "sample_rate"), "48000");
  EXPECT_EQ(out.Stream(out.audio, "channels"), "2");

  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;

  const SKeyFrames keys = ReadKeyFrames(output);
  EXPECT_GT(keys.packets, 1);
  EXPECT_EQ(keys.frames, keys.packets) << "every packet decodes to a frame";
  EXPECT_GE(keys.flagged, 1);
  EXPECT_EQ(keys.flaggedNotIntra, 0) << "sync samples that are not intra frames";
  EXPECT_EQ(keys.intraNotFlagged, 0) << "intra frames missing from the sync sample table";
  if (keys.packets > 30) {
    EXPECT_LT(keys.flagged, keys.packets) << "not every frame is a key frame";
  }

  // Lengths against the source's own packets (a container's duration is often an estimate).
  // The encoded sound may run on by its last, silence-padded frame.
  const SPacketSpan video = PacketSpan(source, "v:0");
  const SPacketSpan audio = sourceHasAudio ? PacketSpan(source, "a:0") : video;
  const double origin = std::min(video.start, audio.start);
  const double outVideoEnd =
      out.StreamNumber(out.video, "start_time") + out.StreamNumber(out.video, "duration");
  const double outAudioEnd =
      out.StreamNumber(out.audio, "start_time") + out.StreamNumber(out.audio, "duration");
  EXPECT_NEAR(outVideoEnd, video.end - origin, kFrame) << "video ends with the source's";
  EXPECT_NEAR(outAudioEnd, audio.end - origin, kFrame + kAacFrame)
      << "audio ends with the source's";
  EXPECT_NEAR(out.duration, std::max(video.end, audio.end) - origin, kFrame + kAacFrame);
  EXPECT_NEAR(out.StreamNumber(out.video, "start_time"), out.StreamNumber(out.audio, "start_time"),
              kFrame)
      << "audio and video start together";

  const double loudest = MaxVolume(output);
  if (sourceHasAudio)
    EXPECT_GT(loudest, -60.0) << "the source's sound is kept";
  else
    EXPECT_LE(loudest, -90.0) << "a video-only input gets silence";
}

struct SInput {
  const char* name;
  std::function<std::string()> path;
  bool hasAudio;
};
void PrintTo(const SInput& input, std::ostream* os) { *os << input.name; }

class ConvertsToPsp : public ::testing::TestWithParam<SInput> {};

TEST_P(ConvertsToPsp, WritesAFileThePlayerPlays) {
  const std::string source = GetParam().path();
  ASSERT_TRUE(fs::exists(source)) << source;
  const std::string folder = NewFolder("out");
  const SRun r = Converter({"--device", "PSP", "--output", folder, source});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string output = folder + "/" + fs::path(source).stem().string() + ".mp4";
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{fs::path(output).filename().string()});
  ExpectPlayablePsp(output, source, GetParam().hasAudio);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConvertsToPsp,
    ::testing::Values(SInput{"Generated_H264_Aac_640x480", [] { return AudioVideoInput(); }, true},
                      SInput{"Generated_VideoOnly_25fps", [] { return VideoOnlyInput(); }, false},
                      SInput{"Mp4_H264_Aac_Mono", [] { return Shared("mp4_h264_aac.mp4"); }, true},
                      SInput{"Mov_AudioFirst_OddHeight",
                             [] { return Shared("mov_h264_aac_640x428.mov"); }, true},
                      SInput{"Ts_NonSquarePixels_StartsLate",
                             [] { return Shared("ts_h264_aac_388x300_sar237-235.ts"); }, true},
                      SInput{"Phone_Rotated_FullRange_VideoOnly",
                             [] { return Shared("mp4_phone_rot180_yuvj420p.mp4"); }, false}),
    [](const ::testing::TestParamInfo<SInput>& info) { return std::string(info.param.name); });

TEST(ConvertEndToEnd, TagsAreReadableByItemType) {
  const std::string folder = NewFolder("tagged");
  // By display name and by key; a value outside ASCII.
  const SRun r = Converter({"--output", folder, "--tag", "Title=Über den Wolken", "--tag",
                            "TP1=The Testers", AudioVideoInput()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto tags = ItemList(folder + "/av_640x480.mp4");
  EXPECT_EQ(tags.count("Title") ? tags.at("Title") : "", "Über den Wolken");
  EXPECT_EQ(tags.count("Artist") ? tags.at("Artist") : "", "The Testers");
}

TEST(ConvertEndToEnd, AudioOnlyInputFailsSayingWhyAndLeavesNoFile) {
  const std::string folder = NewFolder("audio_only");
  const SRun r = Converter({"--device", "PSP", "--output", folder, AudioOnlyInput()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("audio_only.m4a"), std::string::npos) << r.err;
  std::string lower = r.err;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("video"), std::string::npos)
      << "the message says the file has no picture: " << r.err;
  EXPECT_TRUE(FolderEntries(folder).empty());
}

// A missing input and a file that is not media fail on their own; the good file between them
// converts, and nothing else is left in the output folder.
TEST(ConvertEndToEnd, BadInputsFailAloneAndLeaveNothing) {
  const std::string folder = NewFolder("mixed");
  const std::string text = Environment() + "/media/notes.txt";
  std::ofstream(text) << "These are notes, not a film.\n";
  const std::string missing = Environment() + "/media/missing.mp4";
  const SRun r = Converter({"--output", folder, missing, text, AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("missing.mp4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"av_640x480.mp4"});
  const SStreams good = ReadStreams(folder + "/av_640x480.mp4");
  EXPECT_EQ(good.Stream(good.video, "codec_name"), "mpeg4");
}

// A FIFO would block the open and a device never end: only regular files are converted, the
// others are refused at once, each saying what it is.
TEST(ConvertEndToEnd, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string folder = NewFolder("not_files");
  const std::string fifo = Environment() + "/media/stream.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600) == 0 || errno == EEXIST, true);
  const SRun r = Converter({"--output", folder, fifo, "/dev/zero", AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("stream.fifo\": it is a FIFO (a named pipe), not a regular file; only "
                       "files can be converted"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\"/dev/zero\": it is a device, not a regular file"), std::string::npos)
      << r.err;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"av_640x480.mp4"});
}

// --overwrite never reaches a file the run converts: the MP4 given as an input is not the
// output of the file beside it, and neither is written over; each output takes its own name
// and the message says why.
TEST(ConvertEndToEnd, AnOutputIsNeverAFileTheRunConverts) {
  const std::string folder = NewFolder("inputs_kept");
  const std::string mkv = folder + "/clip.mkv", mp4 = folder + "/clip.mp4";
  fs::copy_file(AudioVideoInput(), mp4);
  ASSERT_EQ(e2e::Run({"ffmpeg", "-v", "error", "-i", mp4, "-c", "copy", mkv}).exitCode, 0);
  const auto before = fs::file_size(mp4);
  const SRun r = Converter({"--overwrite", mkv, mp4});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(mp4), before);
  EXPECT_EQ(ReadStreams(mp4).Stream(0, "codec_name"), "h264") << "the input is untouched";
  EXPECT_NE(r.out.find("clip.mkv -> " + folder +
                       "/clip (PSP).mp4; named so, since clip.mp4 is a file this run converts"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("clip.mp4 -> " + folder + "/clip (PSP 2).mp4"), std::string::npos) << r.out;
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"clip (PSP 2).mp4", "clip (PSP).mp4",
                                                             "clip.mkv", "clip.mp4"}));
  for (const char* name : {"/clip (PSP).mp4", "/clip (PSP 2).mp4"}) {
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(folder + name, errors)) << name << errors;
  }
}

// Names are bytes: a name that is no UTF-8 converts to the output of the same bytes, and two
// such names never meet in one file.
TEST(ConvertEndToEnd, NamesThatAreNoUtf8KeepTheirBytes) {
  const std::string folder = NewFolder("bytes");
  const std::string latin1 = folder + "/caf\xE9.mp4", other = folder + "/caf\xE8.mp4";
  fs::copy_file(AudioVideoInput(), latin1);
  fs::copy_file(VideoOnlyInput(), other);
  const std::string out = NewFolder("bytes_out");
  const SRun r = Converter({"--output", out, latin1, other});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"caf\xE8.mp4", "caf\xE9.mp4"}));
  EXPECT_GE(ReadStreams(out + "/caf\xE9.mp4").audio, 0);
  EXPECT_LE(MaxVolume(out + "/caf\xE8.mp4"), -90.0) << "the silent one is the video-only input";
}

// A damaged install: the registry missing or damaged, the bridge missing or cut short. Each
// run fails saying what is wrong and what to do, and writes nothing.
TEST(ConvertEndToEnd, ADamagedInstallSaysWhatIsWrongAndWhatToDo) {
  const std::string base = NewFolder("damaged_install");
  const std::string damagedStore = base + "/damaged.xml";
  std::ofstream(damagedStore) << "<registry><key name=";
  fs::create_directories(base + "/cut/Quorvane G5");
  fs::create_directories(base + "/bridge");
  {
    std::ifstream whole(Bin("encbridge.so"), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(whole),
                            std::istreambuf_iterator<char>()};
    std::ofstream(base + "/bridge/encbridge.so", std::ios::binary) << image.substr(0, 5000);
  }
  std::ofstream(base + "/cut/Quorvane G5/etc.ini") << "[ffMpeg]\nEncoder=" << base << "/bridge\n";
  struct Case {
    const char* what;
    std::string variable;
    std::string says;
  } cases[] = {
      {"no registry", "QUORVANE_REGISTRY=" + base + "/none.xml",
       "is not registered in " + base + "/none.xml; register the module with regsvr"},
      {"damaged registry", "QUORVANE_REGISTRY=" + damagedStore,
       "registry store " + damagedStore + " is damaged"},
      {"cut bridge", "XDG_CONFIG_DIRS=" + base + "/cut",
       "the encoder bridge \"" + base +
           "/bridge/encbridge.so\" is damaged: it is not a whole "
           "library; set the folder of encbridge.so as \"Encoder\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = NewFolder("damaged_install_out");
    const SRun r = e2e::Run(
        {"env", c.variable, Bin("converter"), "convert", "--output", folder, AudioVideoInput()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(FolderEntries(folder).empty());
  }
}

TEST(ConvertEndToEnd, OutputFolderThatCannotBeWrittenIsRefused) {
  const std::string base = NewFolder("unwritable");
  const std::string blocker = base + "/blocker";
  std::ofstream(blocker) << "a file where a folder should be";
  for (const std::string& output : {blocker, blocker + "/inner"}) {
    SCOPED_TRACE(output);
    const SRun r = Converter({"--output", output, AudioVideoInput()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(blocker), std::string::npos) << r.err;
    EXPECT_EQ(FolderEntries(base), std::vector<std::string>{"blocker"});
    EXPECT_TRUE(fs::is_regular_file(blocker));
  }
}

// Without --overwrite an existing file is kept and the new one takes the next free name, which
// the message names; with it the file is replaced.
TEST(ConvertEndToEnd, ExistingOutputIsKeptUnlessOverwriteIsGiven) {
  const std::string folder = NewFolder("existing");
  const std::string output = folder + "/av_640x480.mp4";
  std::ofstream(output) << "keep me";
  SRun r = Converter({"--output", folder, AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(output), 7u);
  EXPECT_NE(r.out.find(folder + "/av_640x480 (1).mp4"), std::string::npos) << r.out;
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{"av_640x480 (1).mp4", "av_640x480.mp4"}));
  fs::remove(folder + "/av_640x480 (1).mp4");
  r = Converter({"--output", folder, "--overwrite", AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const SStreams replaced = ReadStreams(output);
  EXPECT_EQ(replaced.Stream(replaced.video, "codec_name"), "mpeg4");
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"av_640x480.mp4"});
}

// Ctrl-C (or a termination request) while files convert: the program ends by its own
// cancellation, so no output nor temporary file is left, whichever had begun.
TEST(ConvertEndToEnd, AnInterruptedConversionLeavesNoFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string folder = NewFolder("interrupted" + std::to_string(sig));
    // Interrupted once a file is being written (the two convert side by side).
    const SSignalled r =
        SignalWhileWriting({"--output", folder, LongInput(), AudioVideoInput()}, folder, sig);
    ASSERT_FALSE(r.seen.empty());
    for (const std::string& seen : r.seen)
      ASSERT_NE(seen.find(".partial"), std::string::npos) << seen << ": finished too soon";
    EXPECT_TRUE(WIFEXITED(r.status))
        << "the program ended by its own cancellation, not by the signal";
    if (WIFEXITED(r.status)) {
      EXPECT_EQ(WEXITSTATUS(r.status), 128 + sig);
    }
    EXPECT_TRUE(FolderEntries(folder).empty()) << FolderEntries(folder).front();
  }
}

// A file followed by gigabytes of zeros (a damaged download, a disk image) keeps the demuxer
// reading for minutes, while the file is probed or the decoders open (a program stream) or
// while streaming (a Matroska file): an interrupt still ends the run within a second, and
// nothing is left.
TEST(ConvertEndToEnd, AnInterruptEndsAReadStuckInZerosAtOnce) {
  for (const char* name : {"zeros_after.mpg", "zeros_after.mkv"}) {
    SCOPED_TRACE(name);
    const std::string input =
        Make(name, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                    "-i", "sine=frequency=440:sample_rate=44100:duration=2"});
    fs::resize_file(input, 4ull << 30);  // sparse: no disk is spent on the zeros
    const std::string folder = NewFolder(std::string("stuck_") + name);
    // Interrupted in whatever stage the run has reached after a second and a half.
    const SSignalled r = SignalWhileWriting({"--output", folder, input}, folder, SIGINT, 1500);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 128 + SIGINT) << r.status;
    EXPECT_LT(r.secondsToEnd, 1.5);
    EXPECT_TRUE(FolderEntries(folder).empty());
  }
}

// A run killed outright (SIGKILL, a crash, a power cut) leaves its temporary file: hidden, so no
// media library takes it in, and named after its run, so the next run into the folder knows the
// run is gone and removes it, however many there are.
TEST(ConvertEndToEnd, AKilledRunsTemporaryFileIsHiddenAndTheNextRunRemovesIt) {
  const std::string folder = NewFolder("killed");
  const SSignalled killed = SignalWhileWriting({"--output", folder, LongInput()}, folder, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(killed.status));
  const std::vector<std::string> left = FolderEntries(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0], '.') << left[0] << " would show in a media library";
  // Many more of them, as from a thousand killed runs.
  for (int i = 0; i < 1200; ++i)
    std::ofstream(folder + "/.long_60s.partial-999999-1-" + std::to_string(i) + ".mp4");

  const SRun r = Converter({"--output", folder, AudioVideoInput()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"av_640x480.mp4"});
}

}  // namespace
