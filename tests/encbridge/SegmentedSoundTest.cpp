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
#include "support/SoundJoins.h"

using namespace encbridge_test;

namespace {

constexpr int kRate = 48000, kChannels = 2, kFrameSamples = 1024;
// Enough for four joins, the last segment short.
constexpr int kFrames = 4 * 64 + 37;

std::vector<int16_t> Source() {
  return sound_joins::TestSound(long(kFrames) * kFrameSamples, kChannels, kRate);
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

// The sound encoded by segments on several threads against a single encoder: the same
// priming, packets and length in the file, to the sample; and around every join the decoded
// sound as near the source as the single encoder ever comes (see support/SoundJoins.h).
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
  sound_joins::ExpectJoinsNoWorseThanOneEncoder(a, b, source, kChannels, kFrameSamples, kFrames,
                                                64);
}

}  // namespace
