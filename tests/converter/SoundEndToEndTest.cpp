// `converter convert` on a tone, judged by what is heard: every sound format of the QuickTime
// device and every other device's sound, from mono, stereo and 5.1 sources; each channel of the
// file, as the ffmpeg tool decodes it, carries the tone at its pitch and loudness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ConversionCheck.h"

namespace {
using namespace e2e;

constexpr double kTone = 440;  // Hz
constexpr int kSourceRate = 44100;
// A sine peaking at -6 dBFS.
constexpr double kToneLevel = -9.03;  // dBFS, RMS
// A mono source spread over two channels: half its power in each, the two as loud as the source.
constexpr double kSpreadOverTwo = -3.01;
constexpr int kLfe = 3;  // of a 5.1 file

struct SLayout {
  const char* name;
  const char* ffmpeg;  // aevalsrc's channel layout
  int channels;
};

const SLayout kLayouts[] = {{"mono", "mono", 1}, {"stereo", "stereo", 2}, {"surround", "5.1", 6}};

struct SPath {
  const char* name;
  std::vector<std::string> options;
  int channels[3];  // the file's, from each of kLayouts
};

const SPath kPaths[] = {
    {"QuickTime_sowt", {"--device", "QuickTime", "--audio-format", "sowt"}, {1, 2, 6}},
    {"QuickTime_twos", {"--device", "QuickTime", "--audio-format", "twos"}, {1, 2, 6}},
    {"QuickTime_ulaw", {"--device", "QuickTime", "--audio-format", "ulaw"}, {1, 2, 6}},
    {"QuickTime_alaw", {"--device", "QuickTime", "--audio-format", "alaw"}, {1, 2, 6}},
    {"QuickTime_ima4", {"--device", "QuickTime", "--audio-format", "ima4"}, {1, 2, 2}},
    {"QuickTime_mp4a", {"--device", "QuickTime", "--audio-format", "mp4a"}, {1, 2, 2}},
    {"PSP", {"--device", "PSP"}, {2, 2, 2}},
    {"MPEG4", {"--device", "MPEG-4"}, {2, 2, 2}},
    {"iPod", {"--device", "iPod"}, {2, 2, 2}},
    {"iPhone", {"--device", "iPhone"}, {2, 2, 2}},
    {"AppleTV", {"--device", "Apple TV"}, {2, 2, 2}},
    {"ThreeGP", {"--device", "3GP"}, {2, 2, 2}},
    {"MP4", {"--device", "MP4"}, {2, 2, 2}},
    {"MOV", {"--device", "MOV"}, {2, 2, 2}},
};

// 1 s of pictures and the tone at -6 dBFS in every channel but a 5.1 source's LFE (unless
// `inLfe`), kept as 16-bit PCM so the source is exact.
std::string ToneSource(const SLayout& layout, bool inLfe = false) {
  const std::string tone = "0.5*sin(2*PI*" + std::to_string(int(kTone)) + "*t)";
  std::string exprs;
  for (int c = 0; c < layout.channels; ++c)
    exprs += (c > 0 ? "|" : "") +
             (layout.channels == 6 && c == kLfe && !inLfe ? std::string("0") : tone);
  return Make(
      std::string("tone_") + layout.name + (inLfe ? "_lfe" : "") + ".mov",
      {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15:duration=1", "-f", "lavfi", "-i",
       "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(kSourceRate) + ":d=1:c=" + layout.ffmpeg,
       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
}

struct SHeard {
  double frequency = 0;  // Hz; 0 when no tone was found
  double level = -200;   // dBFS, RMS
};

// Each channel of the file's sound, decoded as the ffmpeg tool decodes it, between 0.1 s from
// its start and 0.1 s before its end (an encoder's priming and padding left out).
std::vector<SHeard> Listen(const std::string& path) {
  const SStreams s = ReadStreams(path);
  if (s.audio < 0) return {};
  const int channels = int(s.StreamNumber(s.audio, "channels"));
  const double rate = s.StreamNumber(s.audio, "sample_rate");
  const SRun r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-c:a",
                      "pcm_f32le", "-f", "f32le", "-"});
  if (r.exitCode != 0 || channels < 1 || rate <= 0) return {};
  std::vector<float> samples(r.out.size() / sizeof(float));
  std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
  const std::size_t frames = samples.size() / std::size_t(channels);
  const auto margin = std::size_t(0.1 * rate);
  if (frames <= 2 * margin) return {};
  std::vector<SHeard> heard(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    auto at = [&](std::size_t i) { return double(samples[i * std::size_t(channels) + c]); };
    double power = 0, peak = 0;
    for (std::size_t i = margin; i < frames - margin; ++i) {
      power += at(i) * at(i);
      peak = std::max(peak, std::abs(at(i)));
    }
    heard[c].level = 10 * std::log10(std::max(power / double(frames - 2 * margin), 1e-20));
    // Rising zero crossings, each found between two samples; a crossing counts only after the
    // wave went well below zero, so a coder's noise near zero makes no extra ones.
    double first = -1, last = -1;
    int crossings = 0;
    bool below = false;
    for (std::size_t i = margin + 1; i < frames - margin; ++i) {
      if (at(i) < -0.1 * peak) below = true;
      if (!below || at(i - 1) >= 0 || at(i) < 0) continue;
      const double t = double(i - 1) + at(i - 1) / (at(i - 1) - at(i));
      if (first < 0) first = t;
      last = t;
      ++crossings;
      below = false;
    }
    if (crossings > 1) heard[c].frequency = (crossings - 1) * rate / (last - first);
  }
  return heard;
}

void PrintTo(const SPath& p, std::ostream* os) { *os << p.name; }

using CCase = std::tuple<SPath, int>;  // a path and an index into kLayouts

class SoundEndToEnd : public testing::TestWithParam<CCase> {};

TEST_P(SoundEndToEnd, EveryChannelCarriesTheToneAtItsPitchAndLevel) {
  const auto& [path, layoutIndex] = GetParam();
  const SLayout& layout = kLayouts[layoutIndex];
  const std::string source = ToneSource(layout);
  const std::string folder = NewFolder(std::string("sound/") + path.name + "_" + layout.name);
  std::vector<std::string> args = path.options;
  args.insert(args.end(), {"--output", folder, source});
  const SRun run = Converter(args);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::string> written = FolderEntries(folder);
  ASSERT_EQ(written.size(), 1u);
  const std::string output = folder + "/" + written[0];

  const std::vector<SHeard> heard = Listen(output);
  const int expected = path.channels[layoutIndex];
  ASSERT_EQ(int(heard.size()), expected) << "channels";
  const double level = kToneLevel + (layout.channels == 1 && expected == 2 ? kSpreadOverTwo : 0);
  for (int c = 0; c < expected; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    if (expected == 6 && c == kLfe) {
      EXPECT_LT(heard[c].level, -60) << "the LFE stays silent";
      continue;
    }
    EXPECT_NEAR(heard[c].frequency, kTone, 0.5);
    EXPECT_NEAR(heard[c].level, level, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SoundEndToEnd,
                         testing::Combine(testing::ValuesIn(kPaths), testing::Range(0, 3)),
                         [](const testing::TestParamInfo<CCase>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kLayouts[std::get<1>(info.param)].name;
                         });

struct SPeak {
  double level = -200;  // dBFS
  int fullScale = 0;    // samples at either end of the 16-bit range
};

// The loudest sample of the file's sound as the ffmpeg tool decodes it to 16 bits.
SPeak Peak(const std::string& path) {
  const SRun r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-c:a",
                      "pcm_s16le", "-f", "s16le", "-"});
  SPeak p;
  if (r.exitCode != 0) return p;
  std::vector<std::int16_t> samples(r.out.size() / sizeof(std::int16_t));
  std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(std::int16_t));
  int loudest = 0;
  for (std::int16_t v : samples) {
    loudest = std::max(loudest, std::abs(int(v)));
    if (v == INT16_MAX || v == INT16_MIN) ++p.fullScale;
  }
  p.level = 20 * std::log10(std::max(loudest, 1) / 32768.0);
  return p;
}

// The tone in all six channels of a 5.1 source, LFE too: the movie encoder's mix down to its
// AAC's two channels is as loud as the other devices' mix, and clips no sample.
TEST(SoundMixDown, FiveOneIntoStereoAsLoudAsTheOtherDevicesAndUnclipped) {
  const std::string source = ToneSource(kLayouts[2], true);
  SPeak peaks[2];
  const char* devices[2] = {"QuickTime", "MOV"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(devices[i]);
    const std::string folder = NewFolder(std::string("mixdown/") + devices[i]);
    const SRun run = Converter({"--device", devices[i], "--output", folder, source});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> written = FolderEntries(folder);
    ASSERT_EQ(written.size(), 1u);
    const std::string output = folder + "/" + written[0];
    const SStreams streams = ReadStreams(output);
    ASSERT_GE(streams.audio, 0);
    ASSERT_EQ(streams.StreamNumber(streams.audio, "channels"), 2);
    peaks[i] = Peak(output);
    EXPECT_EQ(peaks[i].fullScale, 0) << "samples at full scale";
    EXPECT_LT(peaks[i].level, -1) << "dBFS";
  }
  EXPECT_NEAR(peaks[0].level, peaks[1].level, 1.0) << "dBFS, against the MOV device's";
}

}  // namespace
