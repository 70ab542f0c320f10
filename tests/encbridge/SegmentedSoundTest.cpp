#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestHelpers.h"

using namespace encbridge_test;

namespace {

constexpr int kRate = 48000, kChannels = 2, kFrameSamples = 1024;
// Enough for four joins, the last segment short.
constexpr int kFrames = 4 * 64 + 37;

// Music-like sound: chords whose notes come and go, over a little noise.
std::vector<int16_t> Source() {
  std::vector<int16_t> pcm(size_t(kFrames) * kFrameSamples * kChannels);
  unsigned noise = 12345;
  for (size_t i = 0; i < pcm.size() / kChannels; ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (int n = 0; n < 5; ++n) {
      const double f = 110.0 * std::pow(1.26, n + (int(t * 3) % 4));
      v += 0.12 * std::sin(2 * M_PI * f * t) * (0.6 + 0.4 * std::sin(2 * M_PI * (0.7 + n) * t));
    }
    for (int c = 0; c < kChannels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double hiss = 0.01 * (int((noise >> 16) & 0x7FFF) - 16384) / 16384.0;
      pcm[i * kChannels + c] = int16_t(std::lround((v + hiss) * (c ? 0.9 : 1.0) * 32767 * 0.8));
    }
  }
  return pcm;
}

// Writes the sound into an "mp4" file through the entry points, as the exporter does, with
// the sound encoder on `threads` threads (1: a single encoder).
void Encode(const std::string& path, const std::vector<int16_t>& pcm, int threads) {
  EBFormatContext* ctx = ff_av_alloc_format_context();
  ASSERT_NE(ctx, nullptr);
  ctx->oformat = ff_guess_format("mp4", path.c_str(), nullptr);
  std::snprintf(ctx->filename, sizeof ctx->filename, "%s", path.c_str());
  EBStream* st = ff_av_new_stream(ctx, 0);
  ASSERT_NE(st, nullptr);
  ConfigureAudio(st->codec, kRate, kChannels);
  st->codec->bit_rate = 128000;
  st->codec->thread_count = threads;
  ASSERT_GE(ff_avcodec_open(st->codec, ff_avcodec_find_encoder(EB_CODEC_ID_AAC)), 0);
  ASSERT_EQ(st->codec->frame_size, kFrameSamples);
  ASSERT_GE(ff_url_fopen(&ctx->pb, ctx->filename, EB_URL_WRONLY), 0);
  ASSERT_EQ(ff_av_write_header(ctx), 0);
  std::vector<uint8_t> out(100000);
  const auto write = [&](int n) {
    EBPacket pkt;
    ff_av_init_packet(&pkt);
    pkt.pts = ff_av_rescale_q(st->codec->coded_frame->pts, st->codec->time_base, st->time_base);
    pkt.flags |= EB_PKT_FLAG_KEY;
    pkt.data = out.data();
    pkt.size = n;
    return ff_av_write_frame(ctx, &pkt) >= 0;
  };
  for (int i = 0; i < kFrames; ++i) {
    const int n = ff_avcodec_encode_audio(st->codec, out.data(), int(out.size()),
                                          &pcm[size_t(i) * kFrameSamples * kChannels]);
    ASSERT_GE(n, 0);
    if (n > 0) {
      ASSERT_TRUE(write(n));
    }
  }
  for (int n; (n = ff_avcodec_encode_audio(st->codec, out.data(), int(out.size()), nullptr)) > 0;)
    ASSERT_TRUE(write(n));
  ff_avcodec_close(st->codec);
  EXPECT_EQ(ff_av_write_trailer(ctx), 0);
  EXPECT_EQ(ff_url_fclose(ctx->pb), 0);
  ff_av_freep(&ctx->streams[0]->codec);
  ff_av_freep(&ctx->streams[0]);
  ff_av_free(ctx);
}

std::vector<int16_t> Decoded(const std::string& path) {
  const std::string raw = path + ".pcm";
  RunCommand("ffmpeg -v error -y -i '" + path + "' -f s16le -ac 2 '" + raw + "'");
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::copy_n(reinterpret_cast<const int16_t*>(bytes.data()), pcm.size(), pcm.data());
  return pcm;
}

struct SDifference {
  double peak = 0, rms = 0;
};
// a - b over the samples [from, to) of each channel.
SDifference Difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long from,
                       long to) {
  SDifference d;
  double sum = 0;
  for (long i = from * kChannels; i < to * kChannels; ++i) {
    const double e = double(a[size_t(i)]) - double(b[size_t(i)]);
    d.peak = std::max(d.peak, std::fabs(e));
    sum += e * e;
  }
  d.rms = std::sqrt(sum / double((to - from) * kChannels));
  return d;
}

// The sound encoded by segments on several threads against a single encoder: the same
// priming, packets and length in the file, to the sample; and around every join the decoded
// sound is as near the source as the single encoder ever comes: its error there, at its peak
// and in RMS, no larger than the single encoder's over any stretch of the same length. (After
// the first join the two encoders' choices part ways for good, each as good as the other, so
// their difference is that of two encodes everywhere, not a measure of the joins.)
TEST(EncBridgeSegmentedSound, JoinsAreNoWorseThanTheCodecAndTheLengthIsExact) {
  CTempFolder folder("segments");
  ASSERT_TRUE(folder.Made());
  const std::vector<int16_t> source = Source();
  const std::string single = (folder.Path() / "single.mp4").string();
  const std::string joined = (folder.Path() / "joined.mp4").string();
  Encode(single, source, 1);
  Encode(joined, source, 8);
  if (HasFatalFailure()) return;

  // Priming (the first packet's time, before zero), every packet's time and length.
  const std::string packets = "-select_streams a:0 -show_entries packet=pts,duration -of csv=p=0 ";
  const std::string singlePackets = RunCommand("ffprobe -v error " + packets + single);
  EXPECT_EQ(RunCommand("ffprobe -v error " + packets + joined), singlePackets);
  EXPECT_EQ(singlePackets.substr(0, singlePackets.find(',')), "-1024");

  const std::vector<int16_t> a = Decoded(single), b = Decoded(joined);
  ASSERT_EQ(a.size(), source.size());
  ASSERT_EQ(b.size(), source.size());
  constexpr long kSpan = 4 * kFrameSamples;
  SDifference worst;
  for (long from = 0; from + kSpan <= long(kFrames) * kFrameSamples; from += kFrameSamples) {
    const SDifference d = Difference(a, source, from, from + kSpan);
    worst.peak = std::max(worst.peak, d.peak);
    worst.rms = std::max(worst.rms, d.rms);
  }
  EXPECT_GT(worst.rms, 0.0);
  for (int join = 64; join < kFrames; join += 64) {
    SCOPED_TRACE("join at frame " + std::to_string(join));
    const long at = long(join) * kFrameSamples;
    const SDifference seam = Difference(b, source, at - kSpan / 2, at + kSpan / 2);
    EXPECT_LE(seam.peak, worst.peak);
    EXPECT_LE(seam.rms, worst.rms);
  }
}

}  // namespace
