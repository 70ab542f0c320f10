/*
 * Encodes one test sound twice, through the export's sound encoder and through a plain libavcodec
 * AAC encoder, and compares the two results. Both runs are reduced to the same form, a list of
 * packets with the codec's extradata, so one decoding function serves both. Packet times and
 * lengths are compared first, because the comparison of the decoded sound needs both decodings to
 * line up sample by sample. The source is generated, so no data file is needed.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportSoundEncoder.h"
#include "qtml/QTSound.h"
#include "support/SoundJoins.h"

namespace {

constexpr int kRate = 48000, kChannels = 2, kFrameSamples = 1024, kBitRate = 128000;
// That is 293 frames: joins fall at frames 64, 128, 192 and 256, and 37 frames are left for the
// last segment. The 64 must agree with the one handed to the join check at the end.
constexpr int kFrames = 4 * 64 + 37;  // four joins, the last segment short

struct SPacket {
  std::int64_t pts, duration;
  std::vector<std::uint8_t> bytes;
};

class CCollector : public qtml::IPacketSink {
 public:
  OSErr WritePacket(AVPacket* packet, int, AVRational) override {
    // The bytes are copied because the packet belongs to the caller, while these are decoded after
    // the encoder has been flushed.
    packets.push_back({packet->pts, packet->duration,
                       std::vector<std::uint8_t>(packet->data, packet->data + packet->size)});
    return noErr;
  }
  std::vector<SPacket> packets;
};

std::vector<std::int16_t> Source() {
  return sound_joins::TestSound(long(kFrames) * kFrameSamples, kChannels, kRate);
}

struct SEncoded {
  std::vector<SPacket> packets;
  std::vector<std::uint8_t> extradata;
};

// A single encoder with the export's settings, fed frame by frame.
SEncoded EncodeAlone(const std::vector<std::int16_t>& pcm) {
  SEncoded out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = kRate;
  av_channel_layout_default(&c->ch_layout, kChannels);
  c->time_base = {1, kRate};
  c->bit_rate = kBitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  // Puts the AAC configuration in extradata instead of the packets. The decoder gets bare packets
  // and could not be set up without it.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  out.extradata.assign(c->extradata, c->extradata + c->extradata_size);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  // One round more than there are frames: the last sends null, which makes the encoder give out
  // the packets it still holds.
  for (int i = 0; i <= kFrames; ++i) {
    if (i < kFrames) {
      f->nb_samples = kFrameSamples;
      f->format = c->sample_fmt;
      av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
      av_frame_get_buffer(f, 0);
      for (int ch = 0; ch < kChannels; ++ch)
        for (int s = 0; s < kFrameSamples; ++s)
          reinterpret_cast<float*>(f->data[ch])[s] =
              pcm[(std::size_t(i) * kFrameSamples + s) * kChannels + ch] / 32768.0f;
      // The time base is one sample, so frame i starts at i * 1024.
      f->pts = std::int64_t(i) * kFrameSamples;
    }
    EXPECT_EQ(avcodec_send_frame(c, i < kFrames ? f : nullptr), 0);
    // The frame is used again, and av_frame_get_buffer needs one without buffers. The encoder
    // keeps its own reference to what it still needs.
    av_frame_unref(f);
    while (avcodec_receive_packet(c, p) == 0) {
      out.packets.push_back(
          {p->pts, p->duration, std::vector<std::uint8_t>(p->data, p->data + p->size)});
      av_packet_unref(p);
    }
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

// Decodes the packets; the priming the first packet stands for is left out.
std::vector<float> Decode(const SEncoded& encoded) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // The context frees this memory itself, so it must come from libavutil's allocator; the zeroed
  // padding is there because decoders may read past the end.
  c->extradata = static_cast<std::uint8_t*>(
      av_mallocz(encoded.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(encoded.extradata.begin(), encoded.extradata.end(), c->extradata);
  c->extradata_size = int(encoded.extradata.size());
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  std::vector<float> pcm;
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  // As in encoding, the extra round sends null to drain the decoder.
  for (std::size_t i = 0; i <= encoded.packets.size(); ++i) {
    if (i < encoded.packets.size()) {
      av_new_packet(p, int(encoded.packets[i].bytes.size()));
      std::copy(encoded.packets[i].bytes.begin(), encoded.packets[i].bytes.end(), p->data);
    }
    avcodec_send_packet(c, i < encoded.packets.size() ? p : nullptr);
    av_packet_unref(p);
    while (avcodec_receive_frame(c, f) == 0) {
      // Planar floats become interleaved values on the 16-bit scale, so they compare directly with
      // the source.
      for (int s = 0; s < f->nb_samples; ++s)
        for (int ch = 0; ch < kChannels; ++ch)
          pcm.push_back(reinterpret_cast<const float*>(f->data[ch])[s] * 32768.0f);
    }
  }
  av_frame_free(&f);
  av_packet_free(&p);
  avcodec_free_context(&c);
  // One frame of two channels, 2048 values. A decoding no longer than that is returned whole.
  const std::size_t priming = std::size_t(kFrameSamples) * kChannels;
  return pcm.size() > priming ? std::vector<float>(pcm.begin() + priming, pcm.end()) : pcm;
}

// The export's AAC, encoded by segments on several threads, against one encoder with its
// settings: the same priming and packet times and lengths, every source sample decoded, and
// around each join the sound as near the source as the single encoder ever comes.
TEST(ExportSoundJoins, SegmentsJoinAsASingleEncoderWouldAndKeepItsLength) {
  const std::vector<std::int16_t> source = Source();
  qtml::CExportSoundEncoder encoder;
  ASSERT_EQ(encoder.Open({kMPEG4AudioFormat, kRate, kChannels, 16, kBitRate}, true), noErr);
  CCollector sink;
  const qtml::SPcmFormat pcm{k16BitLittleEndianFormat, 16, kChannels, kRate};
  // Deliveries of a size unrelated to the encoder's frames.
  constexpr int kPiece = 4801;
  // A piece is four encoder frames and 705 samples, so pieces and frames drift against each other.
  // The 300032 samples take 63 calls, the last with 2370.
  for (int at = 0; at < kFrames * kFrameSamples; at += kPiece) {
    const int frames = std::min(kPiece, kFrames * kFrameSamples - at);
    ASSERT_EQ(encoder.Write(
                  pcm, reinterpret_cast<const std::uint8_t*>(&source[std::size_t(at) * kChannels]),
                  frames, sink, 0),
              noErr);
  }
  // Packets may still be held back until here, so the sink is read only after the flush.
  ASSERT_EQ(encoder.Flush(sink, 0), noErr);
  const AVCodecContext* c = encoder.Context();
  const SEncoded joined{sink.packets,
                        std::vector<std::uint8_t>(c->extradata, c->extradata + c->extradata_size)};
  const SEncoded alone = EncodeAlone(source);

  // The loop below indexes both lists by one counter, so differing counts must stop the test.
  ASSERT_EQ(joined.packets.size(), alone.packets.size());
  for (std::size_t i = 0; i < alone.packets.size(); ++i) {
    ASSERT_EQ(joined.packets[i].pts, alone.packets[i].pts) << "packet " << i;
    ASSERT_EQ(joined.packets[i].duration, alone.packets[i].duration) << "packet " << i;
  }
  // The priming lies before zero, which puts the first source sample at time 0.
  EXPECT_EQ(alone.packets.front().pts, -kFrameSamples);

  const std::vector<float> a = Decode(alone), b = Decode(joined);
  // The decoding may run past the source, since AAC codes whole frames, but a shorter one would
  // have lost samples.
  ASSERT_GE(a.size(), source.size());
  ASSERT_EQ(b.size(), a.size());
  sound_joins::ExpectJoinsNoWorseThanOneEncoder(a, b, source, kChannels, kFrameSamples, kFrames,
                                                64);
}

}  // namespace
