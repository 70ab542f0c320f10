/*
 * Turns PCM from a movie's source into encoded sound packets and hands them to a packet sink.
 * Source samples are made native, resampled to the encoder's own format and rate, and queued in
 * m_fifo, from which frames of the encoder's size are cut, numbered and encoded. AAC goes through
 * the segments in m_segments, the other formats straight through m_context. Open must come first
 * and sets up everything the later calls share; Write and WriteSilence may then follow in any mix,
 * and Flush comes last, since it ends the encoder's stream.
 */
#include "ExportSoundEncoder.h"

#include "qtml/QTSound.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace qtml {
namespace {

// Threads of the AAC encoder's segments, which share the segments by their order: a fixed
// count, so that a file is the same on any machine. Four keep the sound well ahead of any
// picture encoder here, and each worker's encoder is slow for its first few dozen frames:
// eight cost a tenth more processor time than four (0.63 s against 0.58 s for 30 s of
// stereo at 160 kbit/s, one encoder 0.40 s).
constexpr int kSoundThreads = 4;

const char* EncoderFor(const SSoundPlan& plan) {
  switch (plan.format) {
    case kMPEG4AudioFormat:
      return "aac";
    case k16BitBigEndianFormat:
      // A single byte has no order, so 8-bit samples of either byte order share one encoder.
      return plan.sampleSize == 8 ? "pcm_s8" : "pcm_s16be";
    case k16BitLittleEndianFormat:
      return plan.sampleSize == 8 ? "pcm_s8" : "pcm_s16le";
    case k8BitOffsetBinaryFormat:
      return "pcm_u8";
    case kULawCompression:
      return "pcm_mulaw";
    case kALawCompression:
      return "pcm_alaw";
    case kIMACompression:
      return "adpcm_ima_qt";
    default:
      return nullptr;
  }
}

// The resampler's view of source samples once they are made native: unsigned 8-bit, or
// native signed 16 or 32 bits (24-bit samples are widened to 32).
AVSampleFormat NativeFormat(std::int16_t sampleSize) {
  // IsPcmSourceFormat lets in only 8, 16, 24 and 32 bits, so the default stands for the last two.
  switch (sampleSize) {
    case 8:
      return AV_SAMPLE_FMT_U8;
    case 16:
      return AV_SAMPLE_FMT_S16;
    default:
      return AV_SAMPLE_FMT_S32;
  }
}

bool BigEndian(OSType format) {
  return format == k16BitBigEndianFormat || format == kSoundNotCompressed;
}

}  // namespace

// SetInput refuses whatever fails here, so Convert can count on a known sample size, at least one
// channel and a positive rate.
bool IsPcmSourceFormat(const SPcmFormat& pcm) {
  switch (pcm.format) {
    case k16BitLittleEndianFormat:
    case k16BitBigEndianFormat:
    case k8BitOffsetBinaryFormat:
    case kSoundNotCompressed:
      break;
    default:
      return false;
  }
  if (pcm.sampleSize != 8 && pcm.sampleSize != 16 && pcm.sampleSize != 24 && pcm.sampleSize != 32)
    return false;
  if (pcm.format == k8BitOffsetBinaryFormat && pcm.sampleSize != 8) return false;
  return pcm.channels >= 1 && pcm.channels <= kMaxSoundChannels && pcm.rate >= 1 &&
         pcm.rate <= kMaxSoundRate;
}

CExportSoundEncoder::~CExportSoundEncoder() {
  // The segments go while the context they were started from still exists. The packets in m_ready
  // are plain pointers owned here, so those not yet written must be freed by hand.
  m_segments.reset();
  for (AVPacket*& p : m_ready) av_packet_free(&p);
}

// Gives badFormat when the plan's format has no encoder here or FFmpeg lacks it, memFullErr when
// something cannot be allocated.
OSErr CExportSoundEncoder::Open(const SSoundPlan& plan, bool globalHeader) {
  const char* name = EncoderFor(plan);
  const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
  if (!codec || !codec->sample_fmts) return badFormat;
  m_context.reset(avcodec_alloc_context3(codec));
  m_frame.reset(av_frame_alloc());
  m_packet.reset(av_packet_alloc());
  if (!m_context || !m_frame || !m_packet) return memFullErr;
  AVCodecContext* c = m_context.get();
  // The encoder's first sample format becomes the common one: the resampler's output, the queue,
  // the frames and the silence all take it from the context.
  c->sample_fmt = codec->sample_fmts[0];
  c->sample_rate = plan.rate;
  av_channel_layout_default(&c->ch_layout, plan.channels);
  // One tick is one sample, so time stamps are plain sample counts: at 44100 Hz a pts of 44100 is
  // one second.
  c->time_base = {1, plan.rate};
  if (plan.format == kMPEG4AudioFormat) {
    c->bit_rate = plan.bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
  }
  // Has the encoder put its header in the context instead of in the packets; it must be set before
  // avcodec_open2 to count.
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) return err == AVERROR(ENOMEM) ? memFullErr : badFormat;
  // AAC has no threads of its own.
  if (codec->id == AV_CODEC_ID_AAC &&
      !(m_segments = ffsound::CSegmentedAudio::Start(c, kSoundThreads)))
    return memFullErr;

  // PCM takes frames of any size; 4096 keeps the packets few.
  m_frameSize = c->frame_size > 0 ? c->frame_size : 4096;
  // Only a starting size: av_audio_fifo_write enlarges the queue when a write needs more.
  m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, m_frameSize * 2));
  if (!m_fifo) return memFullErr;
  m_frame->format = c->sample_fmt;
  m_frame->nb_samples = m_frameSize;
  m_frame->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&m_frame->ch_layout, &c->ch_layout) < 0 ||
      av_frame_get_buffer(m_frame.get(), 0) < 0)
    return memFullErr;
  m_nextPts = 0;
  return noErr;
}

// Keeps the resampler as long as the source format stays the same and builds a new one when it
// changes.
OSErr CExportSoundEncoder::SetInput(const SPcmFormat& pcm) {
  if (m_resample && pcm == m_input) return noErr;
  if (!IsPcmSourceFormat(pcm)) return badFormat;
  // What the old conversion still holds belongs before the new format's samples.
  if (m_resample && Convert(m_input, nullptr, 0) != noErr) return badFormat;
  AVChannelLayout in{};
  av_channel_layout_default(&in, pcm.channels);
  SwrContext* swr = nullptr;
  int err = swr_alloc_set_opts2(&swr, &m_context->ch_layout, m_context->sample_fmt,
                                m_context->sample_rate, &in, NativeFormat(pcm.sampleSize), pcm.rate,
                                0, nullptr);
  av_channel_layout_uninit(&in);
  m_resample.reset(swr);
  // A mix to fewer channels keeps the source's level without clipping (see SoundConverter).
  if (err < 0 || !swr || av_opt_set_double(swr, "rematrix_maxval", 1.0, 0) < 0 ||
      swr_init(swr) < 0) {
    // A resampler that failed to start must not stay: m_input still names the old format, and a
    // later call with that format would take it for ready.
    m_resample.reset();
    return badFormat;
  }
  m_input = pcm;
  return noErr;
}

// Puts source samples into the queue in the encoder's format. With null data it instead empties
// the resampler of the samples it still holds.
OSErr CExportSoundEncoder::Convert(const SPcmFormat& pcm, const std::uint8_t* data,
                                   std::int32_t frames) {
  const std::uint8_t* in = data;
  if (data && frames > 0) {
    size_t samples = size_t(frames) * size_t(pcm.channels);
    int bytes = (pcm.sampleSize + 7) / 8;
    bool swap = BigEndian(pcm.format);
    // The resampler knows only unsigned 8-bit samples, so signed ones get their top bit flipped:
    // 0x80 (-128) becomes 0x00, and 0x00 (silence) becomes 0x80.
    bool signed8 = pcm.sampleSize == 8 && pcm.format != k8BitOffsetBinaryFormat &&
                   pcm.format != kSoundNotCompressed;
    // Other input, such as little-endian 16-bit, goes to the resampler from the caller's buffer as
    // it is, which relies on a little-endian host.
    if (swap || signed8 || pcm.sampleSize == 24) {
      // 24-bit samples grow from three bytes to four: 10 stereo frames are 60 bytes in and 80 out.
      m_scratch.resize(samples * (pcm.sampleSize == 24 ? 4 : bytes));
      std::uint8_t* out = m_scratch.data();
      for (size_t i = 0; i < samples; ++i) {
        const std::uint8_t* s = data + i * bytes;
        switch (pcm.sampleSize) {
          case 8:
            out[i] = signed8 ? std::uint8_t(s[0] ^ 0x80) : s[0];
            break;
          case 16: {
            std::uint16_t v =
                swap ? std::uint16_t(s[0] << 8 | s[1]) : std::uint16_t(s[1] << 8 | s[0]);
            std::memcpy(out + i * 2, &v, 2);
            break;
          }
          case 24: {
            // The three bytes go to the top of the 32-bit value, which keeps full scale:
            // big-endian 12 34 56 becomes 0x12345600.
            std::uint32_t v = swap ? (std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 |
                                      std::uint32_t(s[2]) << 8)
                                   : (std::uint32_t(s[2]) << 24 | std::uint32_t(s[1]) << 16 |
                                      std::uint32_t(s[0]) << 8);
            std::memcpy(out + i * 4, &v, 4);
            break;
          }
          default: {
            std::uint32_t v = swap ? (std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 |
                                      std::uint32_t(s[2]) << 8 | s[3])
                                   : (std::uint32_t(s[3]) << 24 | std::uint32_t(s[2]) << 16 |
                                      std::uint32_t(s[1]) << 8 | s[0]);
            std::memcpy(out + i * 4, &v, 4);
            break;
          }
        }
      }
      in = m_scratch.data();
    }
  }
  // An upper bound that includes samples held from earlier calls; swr_convert may return fewer,
  // and only those are queued.
  int room = swr_get_out_samples(m_resample.get(), data ? frames : 0);
  if (room < 0) return badFormat;
  if (room == 0) return noErr;
  int channels = m_context->ch_layout.nb_channels;
  int size = av_samples_get_buffer_size(nullptr, channels, room, m_context->sample_fmt, 1);
  if (size < 0) return memFullErr;
  m_converted.resize(size_t(size));
  // A planar format takes one pointer per channel; the array's eight match kMaxSoundChannels.
  std::uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
  if (av_samples_fill_arrays(planes, nullptr, m_converted.data(), channels, room,
                             m_context->sample_fmt, 1) < 0)
    return memFullErr;
  const std::uint8_t* inPlanes[1] = {in};
  int got =
      swr_convert(m_resample.get(), planes, room, data ? inPlanes : nullptr, data ? frames : 0);
  if (got < 0) return badFormat;
  if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), got) < got)
    return memFullErr;
  return noErr;
}

// The format is set even when there are no frames, so an empty write can already switch the
// resampler.
OSErr CExportSoundEncoder::Write(const SPcmFormat& pcm, const std::uint8_t* data,
                                 std::int32_t frames, IPacketSink& sink, int streamIndex) {
  if (!m_context) return paramErr;
  if (OSErr err = SetInput(pcm); err != noErr) return err;
  if (frames <= 0) return noErr;
  if (OSErr err = Convert(pcm, data, frames); err != noErr) return err;
  return EncodeFrames(false, sink, streamIndex);
}

// The frames are counted at the encoder's rate, not the source's, because silence skips the
// resampler.
OSErr CExportSoundEncoder::WriteSilence(std::int64_t frames, IPacketSink& sink, int streamIndex) {
  if (!m_context) return paramErr;
  if (frames <= 0) return noErr;
  UFrame silence(av_frame_alloc());
  if (!silence) return memFullErr;
  silence->format = m_context->sample_fmt;
  silence->nb_samples = m_frameSize;
  if (av_channel_layout_copy(&silence->ch_layout, &m_context->ch_layout) < 0 ||
      av_frame_get_buffer(silence.get(), 0) < 0)
    return memFullErr;
  av_samples_set_silence(silence->extended_data, 0, m_frameSize, m_context->ch_layout.nb_channels,
                         m_context->sample_fmt);
  // One silent buffer serves every round. With frames of 1024 and an empty queue, 2500 go in as
  // 1024, 1024 and 452; two frames are encoded and 452 samples wait for more sound or Flush.
  while (frames > 0) {
    int n = int(std::min<std::int64_t>(frames, m_frameSize));
    if (av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(silence->extended_data), n) < n)
      return memFullErr;
    frames -= n;
    if (OSErr err = EncodeFrames(false, sink, streamIndex); err != noErr) return err;
  }
  return noErr;
}

// Encodes whole frames and leaves the remainder queued; with `all` the remainder goes out too, as
// a last short or filled-up frame.
OSErr CExportSoundEncoder::EncodeFrames(bool all, IPacketSink& sink, int streamIndex) {
  const bool anySize = m_context->codec->capabilities &
                       (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
  while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize ||
         (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
    // The encoder or a segment may still hold the last frame's buffer; writing into it would
    // change samples not yet encoded.
    if (av_frame_make_writable(m_frame.get()) < 0) return memFullErr;
    int n = std::min(av_audio_fifo_size(m_fifo.get()), m_frameSize);
    if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->extended_data), n) < n)
      return memFullErr;
    int samples = n;
    // An encoder of fixed frames gets its last one filled up with silence.
    if (n < m_frameSize && !anySize) {
      av_samples_set_silence(m_frame->extended_data, n, m_frameSize - n,
                             m_context->ch_layout.nb_channels, m_context->sample_fmt);
      samples = m_frameSize;
    }
    m_frame->nb_samples = samples;
    m_frame->pts = m_nextPts;
    // Filling silence counts as well, so the stamps run on without gaps: 0, 1024, 2048 for frames
    // of 1024.
    m_nextPts += samples;
    if (m_segments) {
      // The segment keeps the samples; the next frame is written into a buffer of its own.
      UFrame kept(av_frame_clone(m_frame.get()));
      if (!kept) return memFullErr;
      if (int fed = m_segments->Feed(kept.get()); fed < 0)
        return fed == AVERROR(ENOMEM) ? memFullErr : badFormat;
    } else if (avcodec_send_frame(m_context.get(), m_frame.get()) < 0) {
      return badFormat;
    }
    // Back to full size after a short frame, because av_frame_make_writable sizes a new buffer by
    // nb_samples.
    m_frame->nb_samples = m_frameSize;
    if (OSErr err = Drain(sink, streamIndex); err != noErr) return err;
  }
  return noErr;
}

// The order follows the samples' path: the resampler's rest into the queue, the queue's rest into
// the encoder, then the end of the stream, then the packets that this releases.
OSErr CExportSoundEncoder::Flush(IPacketSink& sink, int streamIndex) {
  if (!m_context) return noErr;
  if (m_resample)
    if (OSErr err = Convert(m_input, nullptr, 0); err != noErr) return err;
  if (OSErr err = EncodeFrames(true, sink, streamIndex); err != noErr) return err;
  int err = m_segments ? m_segments->Finish() : avcodec_send_frame(m_context.get(), nullptr);
  // AVERROR_EOF means the encoder was already ended, which is no failure.
  if (err < 0 && err != AVERROR_EOF) return err == AVERROR(ENOMEM) ? memFullErr : badFormat;
  return Drain(sink, streamIndex);
}

// Hands over the packets that are ready now. Should the sink fail, the collected packets behind
// the failed one stay in m_ready for a later call or the destructor.
OSErr CExportSoundEncoder::Drain(IPacketSink& sink, int streamIndex) {
  if (m_segments) {
    if (int err = m_segments->Collect(m_ready); err < 0)
      return err == AVERROR(ENOMEM) ? memFullErr : badFormat;
    while (!m_ready.empty()) {
      AVPacket* packet = m_ready.front();
      m_ready.pop_front();
      OSErr written = sink.WritePacket(packet, streamIndex, m_context->time_base);
      av_packet_free(&packet);
      if (written != noErr) return written;
    }
    return noErr;
  }
  for (;;) {
    int err = avcodec_receive_packet(m_context.get(), m_packet.get());
    // The encoder either wants more input or has given its last packet after Flush; both end the
    // round normally.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return noErr;
    if (err < 0) return badFormat;
    OSErr written = sink.WritePacket(m_packet.get(), streamIndex, m_context->time_base);
    // Released before the sink's answer is looked at, so that a failed write leaves nothing held.
    av_packet_unref(m_packet.get());
    if (written != noErr) return written;
  }
}

}  // namespace qtml
