/*
 * Delivers a file's sound as 16-bit PCM in step with the file's clock. Open or OpenSilent must
 * succeed first; Next then fills a chunk from owed silence, then from pending sound, and calls
 * Refill once both are used up. Refill decodes one frame, has Resample convert it, and compares
 * its time stamp with the running sample count to decide how much silence to insert or how much
 * sound to drop. m_queued is the position up to which output has been planned and m_delivered the
 * position handed out, both in samples per channel; Seek sets them to the same value.
 */
#include "AudioDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace {
// Gaps and overlaps below this are decoder jitter, not missing sound.
constexpr std::int64_t kToleranceMs = 40;
}  // namespace

CAudioDecoder::CAudioDecoder() = default;

// A channel layout with a custom order owns heap memory, and this plain C struct has no destructor
// of its own, so it is released here.
CAudioDecoder::~CAudioDecoder() { av_channel_layout_uninit(&m_inLayout); }

// An output rate or channel count of 0 takes the file's. The counters return to 0, and m_first is
// set so that the first frame is aligned without tolerance.
void CAudioDecoder::Setup(const SAudioOutput& output, int fileRate, int fileChannels) {
  m_rate = output.rate > 0 ? output.rate : fileRate;
  m_channels = output.channels > 0 ? output.channels : fileChannels;
  m_chunkSamples = ChunkSamples(m_rate);
  m_pending.clear();
  m_pendingPos = 0;
  m_silence = m_delivered = m_queued = 0;
  m_eof = false;
  m_first = true;
}

bool CAudioDecoder::Open(const SMediaFileInfo& info, const SAudioOutput& output, std::string& error,
                         const AVIOInterruptCB* interrupt) {
  // Cleared first, so that after a failed Open, Next answers Failed instead of reading a half-made
  // decoder.
  m_open = false;
  m_info = info;
  if (!info.HasAudio()) {
    error = "no audio";
    return false;
  }
  m_reader = std::make_unique<CStreamReader>();
  if (!m_reader->Open(info.path, info.audioStream, 1, error, interrupt)) return false;
  m_frame.reset(av_frame_alloc());
  Setup(output, info.sampleRate, info.channels);
  // Checked after Setup, because the values may come from the file itself: a rate or channel count
  // of 0 there is refused here, before it can be used as a divisor.
  if (m_rate < 1000 || m_rate > 384000 || m_channels < 1 || m_channels > 8) {
    error = "unsupported audio output";
    return false;
  }
  m_open = m_frame != nullptr;
  return m_open;
}

bool CAudioDecoder::OpenSilent(std::int64_t duration, const SAudioOutput& output) {
  // Having no reader is what makes Refill take its silent branch. The 44100 Hz stereo given to
  // Setup applies where the output leaves rate or channels at 0.
  m_reader.reset();
  Setup(output, 44100, 2);
  m_silentTotal = av_rescale(std::max<std::int64_t>(duration, 0), m_rate, kUnitsPerSecond);
  m_open = true;
  return true;
}

bool CAudioDecoder::Resample(const AVFrame* frame) {
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
    av_channel_layout_default(
        &in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : m_info.channels);
  else
    av_channel_layout_copy(&in, &frame->ch_layout);
  // The sample format, rate or layout can change in the middle of a stream, so the converter is
  // rebuilt when one of the three differs from the frame it was made for.
  if (!m_resampler || frame->sample_rate != m_inRate || frame->format != m_inFormat ||
      av_channel_layout_compare(&in, &m_inLayout) != 0) {
    // Flush what the old set-up still holds before its input format goes.
    if (m_resampler) {
      std::vector<std::int16_t> rest(m_chunkSamples * m_channels);
      std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(rest.data())};
      int n = swr_convert(m_resampler.get(), out, static_cast<int>(m_chunkSamples), nullptr, 0);
      if (n > 0) m_pending.insert(m_pending.end(), rest.begin(), rest.begin() + n * m_channels);
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, m_channels);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, m_rate, &in,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                  nullptr);
    av_channel_layout_uninit(&outLayout);
    m_resampler.reset(raw);
    if (err < 0 || swr_init(m_resampler.get()) < 0) {
      av_channel_layout_uninit(&in);
      m_resampler.reset();
      return false;
    }
    av_channel_layout_uninit(&m_inLayout);
    // This takes over what `in` owns, so `in` is not released on this path; the other paths
    // release it.
    m_inLayout = in;
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
  } else {
    av_channel_layout_uninit(&in);
  }
  // This is an upper bound that also counts samples the resampler still holds. m_pending grows by
  // it and is cut back to the number really written, so no made-up samples remain at its end.
  int room = swr_get_out_samples(m_resampler.get(), frame ? frame->nb_samples : 0);
  if (room <= 0) return true;
  std::size_t at = m_pending.size();
  m_pending.resize(at + static_cast<std::size_t>(room) * m_channels);
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(m_pending.data() + at)};
  int n = swr_convert(m_resampler.get(), out, room,
                      const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  m_pending.resize(at + static_cast<std::size_t>(std::max(n, 0)) * m_channels);
  return n >= 0;
}

// Queues the next decoded frame (and the silence owed before it). Runs only when nothing is queued.
bool CAudioDecoder::Refill() {
  m_pending.clear();
  m_pendingPos = 0;
  if (!m_reader || m_silentInstead) {
    // Measured from m_queued, so the length left is also right after a Seek. With 48000 samples in
    // total and a seek to 0.75 s (36000), 12000 are left, given out in pieces of at most
    // m_chunkSamples.
    std::int64_t left = m_silentTotal - m_queued;
    if (left <= 0) return false;
    m_silence = std::min<std::int64_t>(left, static_cast<std::int64_t>(m_chunkSamples));
    m_queued += m_silence;
    return true;
  }
  for (;;) {
    av_frame_unref(m_frame.get());
    if (!m_reader->NextFrame(m_frame.get())) {
      // The resampler's tail, once.
      if (m_resampler) {
        std::vector<std::int16_t> rest(m_chunkSamples * m_channels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(rest.data())};
        int n = swr_convert(m_resampler.get(), out, static_cast<int>(m_chunkSamples), nullptr, 0);
        // Dropping the resampler makes the tail come out once: the next call at the end of the
        // stream skips this block.
        m_resampler.reset();
        if (n > 0) {
          m_pending.assign(rest.begin(), rest.begin() + n * m_channels);
          m_queued += n;
          return true;
        }
      }
      if (m_soundSamples == 0 && !m_silentInstead && m_info.duration > 0 &&
          m_reader->DamagedPackets() > 0) {
        // The track has packets, but not one frame of it decodes: its length in silence keeps
        // the output's sound track (a player may want one); the source says so. A file cut
        // before its first packet just ends.
        m_silentInstead = true;
        m_silentTotal = av_rescale(m_info.duration, m_rate, kUnitsPerSecond);
        // Recurses one level at most, since m_silentInstead now sends the call into the silent
        // branch.
        return Refill();
      }
      return false;
    }
    if (m_frame->nb_samples <= 0 || m_frame->sample_rate <= 0) continue;
    if (!Resample(m_frame.get())) return false;
    std::int64_t count = static_cast<std::int64_t>(m_pending.size() / m_channels);
    m_soundSamples += count;
    std::int64_t ts = m_frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
      const AVStream* st = m_reader->Stream();
      std::int64_t at = av_rescale(av_rescale_q(ts, st->time_base, kUnitsBase) - m_info.origin,
                                   m_rate, kUnitsPerSecond);
      // At 48000 Hz the tolerance is 1920 samples. A frame stamped 4800 samples after m_queued
      // gets 4800 samples of silence before it, while one 1000 samples late is simply appended.
      // The first frame has no tolerance: if it has 1152 samples and starts 500 too early,
      // m_pendingPos becomes 500 and m_queued grows by 652.
      std::int64_t tolerance = m_first ? 0 : m_rate * kToleranceMs / 1000;
      if (at - m_queued > tolerance) {
        m_silence = at - m_queued;
        m_queued = at;
      } else if (m_queued - at > tolerance) {
        m_pendingPos = static_cast<std::size_t>(std::min(count, m_queued - at));
      }
    }
    m_first = false;
    m_queued += count - static_cast<std::int64_t>(m_pendingPos);
    if (m_silence > 0 || m_pendingPos < static_cast<std::size_t>(count)) return true;
  }
}

EDecodeResult CAudioDecoder::Next(std::span<std::uint8_t> dst, std::size_t& bytes,
                                  std::int64_t& start, std::int64_t& stop) {
  if (!m_open) return EDecodeResult::Failed;
  const std::size_t block = BlockAlign();
  // Counts are in samples per channel. The loop crosses frame borders, so a chunk comes out short
  // only at the end of the sound. `dst` must hold at least one block, since a chunk of zero
  // samples is reported as End.
  std::size_t want = std::min(dst.size() / block, m_chunkSamples), got = 0;
  while (got < want) {
    if (m_silence > 0) {
      std::size_t n = std::min<std::size_t>(want - got, static_cast<std::size_t>(m_silence));
      std::memset(dst.data() + got * block, 0, n * block);
      got += n;
      m_silence -= static_cast<std::int64_t>(n);
      continue;
    }
    std::size_t pending = m_pending.size() / m_channels;
    if (m_pendingPos < pending) {
      std::size_t n = std::min(want - got, pending - m_pendingPos);
      std::memcpy(dst.data() + got * block, m_pending.data() + m_pendingPos * m_channels,
                  n * block);
      got += n;
      m_pendingPos += n;
      continue;
    }
    if (m_eof || !Refill()) {
      m_eof = true;
      break;
    }
  }
  if (got == 0) return EDecodeResult::End;
  bytes = got * block;
  // Times come from the total sample count and not from adding up chunk lengths, so rounding does
  // not build up and one chunk's stop equals the next one's start. At 44100 Hz the first 2205
  // samples run from 0 to 500000 (50 ms).
  start = av_rescale(m_delivered, kUnitsPerSecond, m_rate);
  m_delivered += static_cast<std::int64_t>(got);
  stop = av_rescale(m_delivered, kUnitsPerSecond, m_rate);
  return EDecodeResult::Sample;
}

bool CAudioDecoder::Seek(std::int64_t position) {
  // Positions before 0 count as 0. If the reader cannot seek, the counters stay as they were.
  position = std::max<std::int64_t>(position, 0);
  std::int64_t sample = av_rescale(position, m_rate, kUnitsPerSecond);
  if (m_reader) {
    const AVStream* st = m_reader->Stream();
    if (!m_reader->Seek(av_rescale_q(position + m_info.origin, kUnitsBase, st->time_base)))
      return false;
    // The resampler still holds sound from before the seek, which would otherwise be heard at the
    // new position; the next frame builds a new one.
    m_resampler.reset();
    av_channel_layout_uninit(&m_inLayout);
    m_inRate = 0;
    m_inFormat = -1;
  }
  m_pending.clear();
  m_pendingPos = 0;
  m_silence = 0;
  m_delivered = m_queued = sample;
  m_eof = false;
  // The first frame after a seek lands wherever its key point is; it is aligned exactly.
  m_first = true;
  return true;
}
