/*
 * Exports a short clip of generated pictures and sound through the bridge's entry points and
 * checks the mp4 from two sides. Export encodes, muxes and frees everything; one test then probes
 * the file and decodes it with the ffmpeg program, the other reads it back through the bridge's
 * own demuxing and decoding calls. Both encoders share one output buffer, so each packet has to be
 * written before the next encode call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TestHelpers.h"

using namespace encbridge_test;

namespace {

constexpr int kWidth = 160, kHeight = 120, kFrames = 25, kRate = 44100, kAudioFrames = 44;
constexpr double kFps = 25.0;

// Writes the output buffer as one packet, as the exporter does.
bool WritePacket(EBFormatContext* ctx, EBStream* st, uint8_t* data, int size) {
  EBPacket pkt;
  ff_av_init_packet(&pkt);
  // coded_frame describes the packet the encoder has just returned, so this must run before the
  // next encode call on the same stream. The time is converted because the stream may count in
  // other units than the encoder.
  pkt.pts = ff_av_rescale_q(st->codec->coded_frame->pts, st->codec->time_base, st->time_base);
  if (st->codec->coded_frame->key_frame) pkt.flags |= EB_PKT_FLAG_KEY;
  pkt.stream_index = st->index;
  pkt.data = data;
  pkt.size = size;
  return ff_av_write_frame(ctx, &pkt) >= 0;
}

// Paints a pattern that moves with the frame number, so successive pictures differ. No sum
// overflows a byte: the largest x + frame * 4 is 159 + 96 = 255. Formats other than RGB32 are
// filled as one run of bytes.
void FillPicture(std::vector<uint8_t>& bytes, int frame, int pixFmt) {
  if (pixFmt == EB_PIX_FMT_RGB32) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &bytes[(y * kWidth + x) * 4];
        p[0] = uint8_t(x + frame * 4);
        p[1] = uint8_t(y * 2);
        p[2] = uint8_t(x ^ y);
        p[3] = 255;
      }
  } else {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % kWidth + frame * 3);
  }
}

// A complete export through the entry points alone: MPEG-4 video from the given pixel
// format and AAC from 16-bit stereo, muxed into an "mp4" file.
void Export(const std::string& path, int inputPixFmt) {
  EBFormatContext* ctx = ff_av_alloc_format_context();
  // The ASSERT macros return from this function alone, so a caller has to check HasFatalFailure
  // before it uses the file.
  ASSERT_NE(ctx, nullptr);
  ctx->oformat = ff_guess_format("mp4", path.c_str(), nullptr);
  ASSERT_NE(ctx->oformat, nullptr);
  std::snprintf(ctx->filename, sizeof ctx->filename, "%s", path.c_str());
  ctx->preload = 500000;
  ctx->max_delay = 700000;
  ctx->loop_output = -1;

  EBStream* vst = ff_av_new_stream(ctx, int(ctx->nb_streams));
  ASSERT_NE(vst, nullptr);
  ConfigureVideo(vst->codec, kWidth, kHeight, kFps, true);
  EBCodec* venc = ff_avcodec_find_encoder(EB_CODEC_ID_MPEG4);
  ASSERT_NE(venc, nullptr);
  // The first format the encoder lists is the one it is fed. It has to be set before the codec is
  // opened, and it decides below whether pictures need converting.
  vst->codec->pix_fmt = venc->pix_fmts[0];
  ASSERT_GE(ff_avcodec_open(vst->codec, venc), 0);

  EBStream* ast = ff_av_new_stream(ctx, int(ctx->nb_streams));
  ASSERT_NE(ast, nullptr);
  ConfigureAudio(ast->codec, kRate, 2);
  ASSERT_GE(ff_avcodec_open(ast->codec, ff_avcodec_find_encoder(EB_CODEC_ID_AAC)), 0);
  // Bytes in one audio frame: 2 channels x frame_size x 2 bytes a sample, so 4096 when frame_size
  // is 1024.
  const int frameBytes = 2 * ast->codec->frame_size * 2;

  ff_av_set_parameters(ctx, nullptr);
  ASSERT_GE(ff_url_fopen(&ctx->pb, ctx->filename, EB_URL_WRONLY), 0);
  ASSERT_EQ(ff_av_write_header(ctx), 0);

  const int pictureBytes = ff_avpicture_get_size(inputPixFmt, kWidth, kHeight);
  std::vector<uint8_t> input(pictureBytes);
  std::vector<uint8_t> converted(ff_avpicture_get_size(vst->codec->pix_fmt, kWidth, kHeight));
  std::vector<uint8_t> out(pictureBytes + 100000);
  std::vector<int16_t> samples(frameBytes / 2);
  int audioSent = 0;
  for (int i = 0; i < kFrames; ++i) {
    FillPicture(input, i, inputPixFmt);
    EBFrame* frame = ff_avcodec_alloc_frame();
    // The frames only point into the vectors, so freeing a frame leaves the pixels alone and the
    // same buffers serve every picture.
    if (inputPixFmt == vst->codec->pix_fmt) {
      ff_avpicture_fill(reinterpret_cast<EBPicture*>(frame), input.data(), inputPixFmt, kWidth,
                        kHeight);
    } else {
      EBFrame* source = ff_avcodec_alloc_frame();
      ff_avpicture_fill(reinterpret_cast<EBPicture*>(source), input.data(), inputPixFmt, kWidth,
                        kHeight);
      ff_avpicture_fill(reinterpret_cast<EBPicture*>(frame), converted.data(), vst->codec->pix_fmt,
                        kWidth, kHeight);
      ASSERT_EQ(ff_img_convert(reinterpret_cast<EBPicture*>(frame), vst->codec->pix_fmt,
                               reinterpret_cast<EBPicture*>(source), inputPixFmt, kWidth, kHeight),
                0);
      ff_av_free(source);
    }
    int n = ff_avcodec_encode_video(vst->codec, out.data(), int(out.size()), frame);
    ff_av_free(frame);
    ASSERT_GE(n, 0);
    if (n > 0) {
      ASSERT_TRUE(WritePacket(ctx, vst, out.data(), n));
    }
    // Audio up to the end of this video frame.
    while (audioSent < kAudioFrames && audioSent * 1024.0 / kRate < (i + 1) / kFps) {
      // A 440 Hz sawtooth from -8000 to 7999. j / 2 gives left and right the same value, and
      // counting on from audioSent * 1024 keeps the wave unbroken between frames.
      for (size_t j = 0; j < samples.size(); ++j)
        samples[j] =
            int16_t(((audioSent * 1024 + int(j / 2)) * 440 % kRate) * 16000 / kRate - 8000);
      n = ff_avcodec_encode_audio(ast->codec, out.data(), frameBytes, samples.data());
      ASSERT_GE(n, 0);
      if (n > 0) {
        ASSERT_TRUE(WritePacket(ctx, ast, out.data(), n));
      }
      ++audioSent;
    }
  }
  while (audioSent < kAudioFrames) {
    int n = ff_avcodec_encode_audio(ast->codec, out.data(), frameBytes, samples.data());
    ASSERT_GE(n, 0);
    if (n > 0) {
      ASSERT_TRUE(WritePacket(ctx, ast, out.data(), n));
    }
    ++audioSent;
  }
  // A null picture asks for the packets the encoder still holds, until none is left. Without this
  // the last pictures could be missing from the file.
  for (int n; (n = ff_avcodec_encode_video(vst->codec, out.data(), int(out.size()), nullptr)) > 0;)
    ASSERT_TRUE(WritePacket(ctx, vst, out.data(), n));
  for (int n; (n = ff_avcodec_encode_audio(ast->codec, out.data(), int(out.size()), nullptr)) > 0;)
    ASSERT_TRUE(WritePacket(ctx, ast, out.data(), n));

  ff_avcodec_close(vst->codec);
  ff_avcodec_close(ast->codec);
  EXPECT_EQ(ff_av_write_trailer(ctx), 0);
  EXPECT_EQ(ff_url_fclose(ctx->pb), 0);
  for (uint32_t i = 0; i < ctx->nb_streams; ++i) {
    ff_av_freep(&ctx->streams[i]->codec);
    ff_av_freep(&ctx->streams[i]);
  }
  ff_av_free(ctx);
}

class EncBridgeExport : public ::testing::TestWithParam<int> {};

TEST_P(EncBridgeExport, Mp4ReadsBackWithTheRightCodecsFramesAndDuration) {
  CTempFolder dir("encbridge");
  std::string path = dir.File("out.mp4");
  Export(path, GetParam());
  if (HasFatalFailure()) return;

  auto video = ProbeStream(path, "v", "codec_name,nb_frames,duration,width,height");
  EXPECT_EQ(video["codec_name"], "mpeg4");
  EXPECT_EQ(video["width"], "160");
  EXPECT_EQ(video["height"], "120");
  EXPECT_EQ(video["nb_frames"], std::to_string(kFrames));
  EXPECT_NEAR(std::atof(video["duration"].c_str()), kFrames / kFps, 0.001);

  auto audio = ProbeStream(path, "a", "codec_name,duration,sample_rate,channels");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "44100");
  EXPECT_EQ(audio["channels"], "2");
  // The tolerance is a little more than one AAC frame, 1024 / 44100 = 0.023 s.
  EXPECT_NEAR(std::atof(audio["duration"].c_str()), kAudioFrames * 1024.0 / kRate, 0.03);

  // The whole file decodes without errors.
  int status = 0;
  // The redirection puts ffmpeg's messages into the returned text, which -v error keeps empty
  // unless something fails.
  std::string errors = RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(InputPixelFormats, EncBridgeExport,
                         ::testing::Values(EB_PIX_FMT_YUV420P, EB_PIX_FMT_RGB32),
                         [](const auto& info) {
                           return info.param == EB_PIX_FMT_YUV420P ? "I420" : "RGB32";
                         });

// The demuxing and decoding entries read back what the encoding entries wrote.
TEST(EncBridgeDemux, ReadsAndDecodesTheExportedFile) {
  CTempFolder dir("encbridge");
  std::string path = dir.File("in.mp4");
  Export(path, EB_PIX_FMT_YUV420P);
  if (HasFatalFailure()) return;

  EBFormatContext* ic = nullptr;
  ASSERT_EQ(ff_av_open_input_file(&ic, path.c_str(), nullptr, 0, nullptr), 0);
  ASSERT_GE(ff_av_find_stream_info(ic), 0);
  ASSERT_EQ(ic->nb_streams, 2u);
  // The streams may come in either order; with exactly two of them, 1 - video is the other one.
  int video = ic->streams[0]->codec->codec_type == EB_CODEC_TYPE_VIDEO ? 0 : 1;
  EBCodecContext* vc = ic->streams[video]->codec;
  EBCodecContext* ac = ic->streams[1 - video]->codec;
  EXPECT_EQ(vc->codec_id, EB_CODEC_ID_MPEG4);
  EXPECT_EQ(ac->codec_id, EB_CODEC_ID_AAC);
  ASSERT_GE(ff_avcodec_open(vc, ff_avcodec_find_decoder(vc->codec_id)), 0);
  ASSERT_GE(ff_avcodec_open(ac, ff_avcodec_find_decoder(ac->codec_id)), 0);

  EBFrame* picture = ff_avcodec_alloc_frame();
  std::vector<int16_t> pcm(8192 * 2);
  int pictures = 0, samples = 0, packets = 0;
  EBPacket pkt;
  while (ff_av_read_frame(ic, &pkt) >= 0) {
    ++packets;
    if (pkt.stream_index == video) {
      int got = 0;
      ASSERT_GE(ff_avcodec_decode_video(vc, picture, &got, pkt.data, pkt.size), 0);
      pictures += got;
    } else {
      // Goes in as the buffer's capacity and comes back as the bytes decoded, so it is set afresh
      // for each packet. Four bytes make one stereo sample.
      int bytes = int(pcm.size() * 2);
      ASSERT_GE(ff_avcodec_decode_audio(ac, pcm.data(), &bytes, pkt.data, pkt.size), 0);
      samples += bytes / 4;
    }
    ff_av_free_packet(&pkt);
    EXPECT_EQ(pkt.data, nullptr);
  }
  // Empty input draws out the pictures the decoder has held back, until a call yields none.
  for (int got = 1; got;) {
    ASSERT_GE(ff_avcodec_decode_video(vc, picture, &got, nullptr, 0), 0);
    pictures += got;
  }
  EXPECT_EQ(pictures, kFrames);
  EXPECT_EQ(vc->pix_fmt, EB_PIX_FMT_YUV420P);
  EXPECT_EQ(vc->width, kWidth);
  // The audio decoder is not drained, so almost two frames may be missing: more than 42 x 1024 =
  // 43008 samples must arrive.
  EXPECT_GT(samples, (kAudioFrames - 2) * 1024);
  EXPECT_GT(packets, kFrames);
  ff_av_free(picture);
  ff_avcodec_close(vc);
  ff_avcodec_close(ac);
  ff_av_close_input_file(ic);
}

}  // namespace
