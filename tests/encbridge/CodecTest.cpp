#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "support/CapturedStderr.h"

using namespace encbridge_test;

namespace {

// A format context with one stream, released in the order the exporter uses.
struct OneStream {
  EBFormatContext* ctx = ff_av_alloc_format_context();
  EBStream* st = ff_av_new_stream(ctx, 0);
  EBCodecContext* c = st->codec;
  ~OneStream() {
    ff_avcodec_close(c);
    ff_av_freep(&ctx->streams[0]->codec);
    ff_av_freep(&ctx->streams[0]);
    ff_av_free(ctx);
  }
};

int OpenVideo(OneStream& s, EBRational timeBase) {
  ConfigureVideo(s.c, 64, 48, 25, false);
  s.c->time_base = timeBase;
  return ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4));
}

TEST(EncBridgeCodec, TimeBaseIsReducedOrApproximatedAndWrittenBack) {
  struct Case {
    EBRational given;
    EBRational expected;  // {0, 0}: any approximation within the bound
  } cases[] = {
      {{3003, 90000}, {1001, 30000}},
      {{3600, 90000}, {1, 25}},
      {{3001, 90000}, {0, 0}},   // 29.99 frames per second
      {{1, 90000}, {1, 65535}},  // the nearest the bound allows
  };
  for (const Case& k : cases) {
    OneStream s;
    ASSERT_GE(OpenVideo(s, k.given), 0) << k.given.num << "/" << k.given.den;
    EBRational used = s.c->time_base;
    if (k.expected.den) {
      EXPECT_EQ(used.num, k.expected.num);
      EXPECT_EQ(used.den, k.expected.den);
    } else {
      EXPECT_LE(used.den, 65535);
      EXPECT_GT(used.num, 0);
      double want = double(k.given.num) / k.given.den;
      EXPECT_NEAR(ff_av_q2d(used), want, want * 0.001) << used.num << "/" << used.den;
    }
  }
}

// Options that the current encoder takes by name reach it: a bad value makes the open fail.
TEST(EncBridgeCodec, OldFieldsReachTheEncoderAsOptions) {
  struct Case {
    const char* what;
    void (*set)(EBCodecContext*);
    bool opens;
  } cases[] = {
      {"exporter's settings", [](EBCodecContext*) {}, true},
      {"rc_eq", [](EBCodecContext* c) { c->rc_eq = "no_such_function(tex"; }, false},
      {"rc_qsquish", [](EBCodecContext* c) { c->rc_qsquish = 150.0f; }, false},
      {"lmin", [](EBCodecContext* c) { c->lmin = -5; }, false},
      {"me_method zero", [](EBCodecContext* c) { c->me_method = EB_ME_ZERO; }, true},
      {"me_method unknown", [](EBCodecContext* c) { c->me_method = 3; }, true},
      {"me_threshold",
       [](EBCodecContext* c) {
         c->me_threshold = 100;
         c->mb_threshold = 100;
       },
       true},
  };
  for (const Case& k : cases) {
    OneStream s;
    ConfigureVideo(s.c, 64, 48, 25, true);
    k.set(s.c);
    int ret = ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4));
    EXPECT_EQ(ret >= 0, k.opens) << k.what << ": " << ret;
    if (ret >= 0) {
      EXPECT_NE(s.c->codec, nullptr) << k.what;
      EXPECT_GT(s.c->extradata_size, 0) << k.what;  // global header asked for
    }
  }
}

TEST(EncBridgeCodec, EncodingNeedsAnOpenCodecOfTheRightKind) {
  OneStream s;
  uint8_t buf[64];
  EXPECT_LT(ff_avcodec_encode_video(s.c, buf, sizeof buf, nullptr), 0);
  EXPECT_LT(ff_avcodec_encode_audio(s.c, buf, sizeof buf, nullptr), 0);
  EXPECT_LT(ff_avcodec_open(s.c, nullptr), 0);
  ASSERT_GE(OpenVideo(s, EBRational{1, 25}), 0);
  EXPECT_LT(ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4)), 0);  // already open
  EXPECT_LT(ff_avcodec_encode_audio(s.c, buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(ff_avcodec_encode_video(s.c, buf, sizeof buf, nullptr), 0);  // nothing to drain
}

// With B-frames the encoder holds frames back; the flush gives them all at once, and the
// bridge hands them over one per call, the buffer being too small leaving the packet queued.
TEST(EncBridgeCodec, DrainingGivesOnePacketPerCall) {
  OneStream s;
  ConfigureVideo(s.c, 64, 48, 25, false);
  s.c->max_b_frames = 2;
  ASSERT_GE(ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4)), 0);
  const int w = 64, h = 48, frames = 9;
  std::vector<uint8_t> picture(w * h * 3 / 2);
  std::vector<uint8_t> out(200000);
  EBFrame* frame = ff_avcodec_alloc_frame();
  int packets = 0, held = 0, keys = 0;
  std::vector<int64_t> pts;
  for (int i = 0; i < frames; ++i) {
    for (size_t j = 0; j < picture.size(); ++j) picture[j] = uint8_t(j * 7 + i * 13);
    ff_avpicture_fill(reinterpret_cast<EBPicture*>(frame), picture.data(), EB_PIX_FMT_YUV420P, w,
                      h);
    int n = ff_avcodec_encode_video(s.c, out.data(), int(out.size()), frame);
    ASSERT_GE(n, 0);
    if (n == 0)
      ++held;
    else {
      ++packets;
      keys += s.c->coded_frame->key_frame;
      pts.push_back(s.c->coded_frame->pts);
    }
  }
  EXPECT_GT(held, 0);
  bool refused = false;
  for (int n;;) {
    if (!refused) {
      refused = true;
      ASSERT_LT(ff_avcodec_encode_video(s.c, out.data(), 1, nullptr), 0);
    }
    n = ff_avcodec_encode_video(s.c, out.data(), int(out.size()), nullptr);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    ++packets;
    keys += s.c->coded_frame->key_frame;
    pts.push_back(s.c->coded_frame->pts);
  }
  EXPECT_EQ(packets, frames);
  EXPECT_EQ(keys, 1);  // gop 12: one key frame among nine
  std::sort(pts.begin(), pts.end());
  for (int i = 0; i < frames; ++i) EXPECT_EQ(pts[i], i);  // the bridge's frame counter
  EXPECT_EQ(ff_avcodec_encode_video(s.c, out.data(), int(out.size()), nullptr), 0);
  ff_av_free(frame);
}

// Ten inputs with a buffer too small for the first packet the encoder gives: the packet
// waits, yet the next input still reaches the encoder, so every packet of an export given
// room throughout comes out, in the same order.
TEST(EncBridgeCodec, APacketWaitingForRoomLosesNoInput) {
  // One encode call with `room` bytes of output: input `index`, or the flush (index -1).
  using Encode = int (*)(EBCodecContext*, uint8_t * out, int room, int index);
  struct Case {
    const char* what;
    void (*configure)(EBCodecContext*);
    int codec;
    Encode encode;
  } cases[] = {
      {"video", [](EBCodecContext* c) { ConfigureVideo(c, 64, 48, 25, false); }, EB_CODEC_ID_MPEG4,
       [](EBCodecContext* c, uint8_t* out, int room, int index) {
         if (index < 0) return ff_avcodec_encode_video(c, out, room, nullptr);
         std::vector<uint8_t> picture(64 * 48 * 3 / 2);
         for (size_t j = 0; j < picture.size(); ++j) picture[j] = uint8_t(j * 7 + index * 13);
         EBFrame* frame = ff_avcodec_alloc_frame();
         ff_avpicture_fill(reinterpret_cast<EBPicture*>(frame), picture.data(), EB_PIX_FMT_YUV420P,
                           64, 48);
         const int n = ff_avcodec_encode_video(c, out, room, frame);
         ff_av_free(frame);
         return n;
       }},
      {"audio", [](EBCodecContext* c) { ConfigureAudio(c, 44100, 2); }, EB_CODEC_ID_AAC,
       [](EBCodecContext* c, uint8_t* out, int room, int index) {
         if (index < 0) return ff_avcodec_encode_audio(c, out, room, nullptr);
         std::vector<int16_t> samples(1024 * 2);
         for (size_t j = 0; j < samples.size(); ++j)
           samples[j] = int16_t((j * 300 + index * 77) % 20000 - 10000);
         return ff_avcodec_encode_audio(c, out, room, samples.data());
       }},
  };
  // Enough input for the sound's encoder to join segments (it may give its first packet only
  // at the flush).
  constexpr int kInputs = 150;
  const auto packetTimes = [](const Case& k, bool starved) {
    OneStream s;
    k.configure(s.c);
    EXPECT_GE(ff_avcodec_open(s.c, ff_avcodec_find_encoder(k.codec)), 0) << k.what;
    std::vector<uint8_t> out(200000);
    std::vector<int64_t> pts;
    bool refused = !starved;
    for (int i = 0;; ++i) {
      // One byte of room until the first packet is refused, then room for every packet.
      const int index = i < kInputs ? i : -1;
      const int n = k.encode(s.c, out.data(), refused ? int(out.size()) : 1, index);
      if (n < 0 && !refused) {
        refused = true;
        continue;
      }
      EXPECT_GE(n, 0) << k.what << " input " << i;
      if (n > 0) pts.push_back(s.c->coded_frame->pts);
      if (n <= 0 && index < 0) break;
    }
    EXPECT_TRUE(refused) << k.what;
    return pts;
  };
  for (const Case& k : cases) {
    const std::vector<int64_t> roomy = packetTimes(k, false);
    EXPECT_GE(roomy.size(), size_t(kInputs)) << k.what;
    EXPECT_EQ(packetTimes(k, true), roomy) << k.what;
  }
}

// The bridge's own log: nothing on the process's standard error; the error lines kept for
// the thread that caused them, warnings not.
TEST(EncBridgeLog, FFmpegIsQuietAndItsErrorsAreKeptPerThread) {
  StCapturedStderr captured;
  ASSERT_TRUE(captured.Capturing());
  ff_av_log_get_last(nullptr, 0);
  {
    OneStream s;  // a tolerance below the bit rate: FFmpeg warns and overrides it
    ASSERT_GE(OpenVideo(s, EBRational{1, 25}), 0);
  }
  char text[512] = "unchanged";
  EXPECT_EQ(ff_av_log_get_last(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  {
    OneStream s;
    ConfigureVideo(s.c, 0, 48, 25, false);  // no width
    EXPECT_LT(ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4)), 0);
  }
  std::thread([] {
    char other[64] = "unchanged";
    EXPECT_EQ(ff_av_log_get_last(other, sizeof other), 0);  // said on another thread
  }).join();
  const int n = ff_av_log_get_last(text, sizeof text);
  EXPECT_EQ(n, int(std::string(text).size()));
  EXPECT_NE(std::string(text).find("mpeg4: "), std::string::npos) << text;
  EXPECT_EQ(ff_av_log_get_last(text, sizeof text), 0);  // forgotten once read
  EXPECT_EQ(captured.Text(), "");
}

TEST(EncBridgeCodec, AacTakesSixteenBitFramesAndCountsSamples) {
  OneStream s;
  ConfigureAudio(s.c, 44100, 2);
  ASSERT_GE(ff_avcodec_open(s.c, ff_avcodec_find_encoder(EB_CODEC_ID_AAC)), 0);
  ASSERT_EQ(s.c->frame_size, 1024);
  EXPECT_EQ(s.c->sample_fmt, EB_SAMPLE_FMT_S16);
  EXPECT_GT(s.c->extradata_size, 0);
  std::vector<int16_t> samples(1024 * 2);
  std::vector<uint8_t> out(4096);
  int packets = 0;
  std::vector<int64_t> pts;
  for (int i = 0; i < 6; ++i) {
    for (size_t j = 0; j < samples.size(); ++j)
      samples[j] = int16_t((j * 300 + i * 77) % 20000 - 10000);
    int n = ff_avcodec_encode_audio(s.c, out.data(), int(out.size()), samples.data());
    ASSERT_GE(n, 0);
    if (n > 0) {
      ++packets;
      pts.push_back(s.c->coded_frame->pts);
    }
  }
  for (int n; (n = ff_avcodec_encode_audio(s.c, out.data(), int(out.size()), nullptr)) > 0;) {
    ++packets;
    pts.push_back(s.c->coded_frame->pts);
  }
  EXPECT_GE(packets, 6);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], 1024) << i;
}

}  // namespace
