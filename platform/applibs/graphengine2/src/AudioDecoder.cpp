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

CAudioDecoder::~CAudioDecoder() { av_channel_layout_uninit(&m_InLayout); }

void CAudioDecoder::Setup(const SAudioOutput& output, int fileRate, int fileChannels) {
  m_Rate = output.rate > 0 ? output.rate : fileRate;
  m_Channels = output.channels > 0 ? output.channels : fileChannels;
  m_ChunkSamples = ChunkSamples(m_Rate);
  m_Pending.clear();
  m_PendingPos = 0;
  m_Silence = m_Delivered = m_Queued = 0;
  m_Eof = false;
  m_First = true;
}

bool CAudioDecoder::Open(const SMediaFileInfo& info, const SAudioOutput& output, std::string& error) {
  m_Open = false;
  m_Info = info;
  if (!info.HasAudio()) {
    error = "no audio";
    return false;
  }
  m_Reader = std::make_unique<CStreamReader>();
  if (!m_Reader->Open(info.path, info.audioStream, 1, error)) return false;
  m_Frame.reset(av_frame_alloc());
  Setup(output, info.sampleRate, info.channels);
  if (m_Rate < 1000 || m_Rate > 384000 || m_Channels < 1 || m_Channels > 8) {
    error = "unsupported audio output";
    return false;
  }
  m_Open = m_Frame != nullptr;
  return m_Open;
}

bool CAudioDecoder::OpenSilent(std::int64_t duration, const SAudioOutput& output) {
  m_Reader.reset();
  Setup(output, 44100, 2);
  m_SilentTotal = av_rescale(std::max<std::int64_t>(duration, 0), m_Rate, kUnitsPerSecond);
  m_Open = true;
  return true;
}

bool CAudioDecoder::Resample(const AVFrame* frame) {
  AVChannelLayout in{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : m_Info.channels);
  else
    av_channel_layout_copy(&in, &frame->ch_layout);
  if (!m_Resampler || frame->sample_rate != m_InRate || frame->format != m_InFormat ||
      av_channel_layout_compare(&in, &m_InLayout) != 0) {
    // Flush what the old set-up still holds before its input format goes.
    if (m_Resampler) {
      std::vector<std::int16_t> rest(m_ChunkSamples * m_Channels);
      std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(rest.data())};
      int n = swr_convert(m_Resampler.get(), out, static_cast<int>(m_ChunkSamples), nullptr, 0);
      if (n > 0) m_Pending.insert(m_Pending.end(), rest.begin(), rest.begin() + n * m_Channels);
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, m_Channels);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, m_Rate, &in,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    m_Resampler.reset(raw);
    if (err < 0 || swr_init(m_Resampler.get()) < 0) {
      av_channel_layout_uninit(&in);
      m_Resampler.reset();
      return false;
    }
    av_channel_layout_uninit(&m_InLayout);
    m_InLayout = in;
    m_InRate = frame->sample_rate;
    m_InFormat = frame->format;
  } else {
    av_channel_layout_uninit(&in);
  }
  int room = swr_get_out_samples(m_Resampler.get(), frame ? frame->nb_samples : 0);
  if (room <= 0) return true;
  std::size_t at = m_Pending.size();
  m_Pending.resize(at + static_cast<std::size_t>(room) * m_Channels);
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(m_Pending.data() + at)};
  int n = swr_convert(m_Resampler.get(), out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                      frame->nb_samples);
  m_Pending.resize(at + static_cast<std::size_t>(std::max(n, 0)) * m_Channels);
  return n >= 0;
}

// Queues the next decoded frame (and the silence owed before it). Runs only when nothing is queued.
bool CAudioDecoder::Refill() {
  m_Pending.clear();
  m_PendingPos = 0;
  if (!m_Reader) {
    std::int64_t left = m_SilentTotal - m_Queued;
    if (left <= 0) return false;
    m_Silence = std::min<std::int64_t>(left, static_cast<std::int64_t>(m_ChunkSamples));
    m_Queued += m_Silence;
    return true;
  }
  for (;;) {
    av_frame_unref(m_Frame.get());
    if (!m_Reader->NextFrame(m_Frame.get())) {
      // The resampler's tail, once.
      if (m_Resampler) {
        std::vector<std::int16_t> rest(m_ChunkSamples * m_Channels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(rest.data())};
        int n = swr_convert(m_Resampler.get(), out, static_cast<int>(m_ChunkSamples), nullptr, 0);
        m_Resampler.reset();
        if (n > 0) {
          m_Pending.assign(rest.begin(), rest.begin() + n * m_Channels);
          m_Queued += n;
          return true;
        }
      }
      return false;
    }
    if (m_Frame->nb_samples <= 0 || m_Frame->sample_rate <= 0) continue;
    if (!Resample(m_Frame.get())) return false;
    std::int64_t count = static_cast<std::int64_t>(m_Pending.size() / m_Channels);
    std::int64_t ts = m_Frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
      const AVStream* st = m_Reader->Stream();
      std::int64_t at = av_rescale(av_rescale_q(ts, st->time_base, kUnitsBase) - m_Info.origin, m_Rate, kUnitsPerSecond);
      std::int64_t tolerance = m_First ? 0 : m_Rate * kToleranceMs / 1000;
      if (at - m_Queued > tolerance) {
        m_Silence = at - m_Queued;
        m_Queued = at;
      } else if (m_Queued - at > tolerance) {
        m_PendingPos = static_cast<std::size_t>(std::min(count, m_Queued - at));
      }
    }
    m_First = false;
    m_Queued += count - static_cast<std::int64_t>(m_PendingPos);
    if (m_Silence > 0 || m_PendingPos < static_cast<std::size_t>(count)) return true;
  }
}

EDecodeResult CAudioDecoder::Next(std::span<std::uint8_t> dst, std::size_t& bytes, std::int64_t& start,
                                  std::int64_t& stop) {
  if (!m_Open) return EDecodeResult::Failed;
  const std::size_t block = BlockAlign();
  std::size_t want = std::min(dst.size() / block, m_ChunkSamples), got = 0;
  while (got < want) {
    if (m_Silence > 0) {
      std::size_t n = std::min<std::size_t>(want - got, static_cast<std::size_t>(m_Silence));
      std::memset(dst.data() + got * block, 0, n * block);
      got += n;
      m_Silence -= static_cast<std::int64_t>(n);
      continue;
    }
    std::size_t pending = m_Pending.size() / m_Channels;
    if (m_PendingPos < pending) {
      std::size_t n = std::min(want - got, pending - m_PendingPos);
      std::memcpy(dst.data() + got * block, m_Pending.data() + m_PendingPos * m_Channels, n * block);
      got += n;
      m_PendingPos += n;
      continue;
    }
    if (m_Eof || !Refill()) {
      m_Eof = true;
      break;
    }
  }
  if (got == 0) return EDecodeResult::End;
  bytes = got * block;
  start = av_rescale(m_Delivered, kUnitsPerSecond, m_Rate);
  m_Delivered += static_cast<std::int64_t>(got);
  stop = av_rescale(m_Delivered, kUnitsPerSecond, m_Rate);
  return EDecodeResult::Sample;
}

bool CAudioDecoder::Seek(std::int64_t position) {
  position = std::max<std::int64_t>(position, 0);
  std::int64_t sample = av_rescale(position, m_Rate, kUnitsPerSecond);
  if (m_Reader) {
    const AVStream* st = m_Reader->Stream();
    if (!m_Reader->Seek(av_rescale_q(position + m_Info.origin, kUnitsBase, st->time_base))) return false;
    m_Resampler.reset();
    av_channel_layout_uninit(&m_InLayout);
    m_InRate = 0;
    m_InFormat = -1;
  }
  m_Pending.clear();
  m_PendingPos = 0;
  m_Silence = 0;
  m_Delivered = m_Queued = sample;
  m_Eof = false;
  // The first frame after a seek lands wherever its key point is; it is aligned exactly.
  m_First = true;
  return true;
}
