#include "StreamReader.h"

#include <algorithm>

namespace {
constexpr int kMaxConsecutiveDecodeErrors = 64;
// A stream's time stamps may step this far past the last packet's end without anything lost.
constexpr std::int64_t kLostAfterMs = 250;
// Without damage seen, a transport stream's packets may lie this far apart.
constexpr std::int64_t kJumpAfterMs = 1000;
// Zeros at the end of a file shorter than this are padding, not lost media.
constexpr std::int64_t kLostTailBytes = 1 << 20;
}  // namespace

bool CStreamReader::Open(const std::string& path, int stream, int threads, std::string& error,
                         const AVIOInterruptCB* interrupt) {
  m_format = FfOpenInput(path, error, interrupt);
  if (!m_format) return false;
  if (stream < 0 || static_cast<unsigned>(stream) >= m_format->nb_streams) {
    error = "the stream is gone";
    return false;
  }
  FfKeepOnlyStream(m_format.get(), stream);
  m_index = stream;
  m_stream = m_format->streams[stream];
  m_foldClock = CClockFold::Needed(m_format.get());
  m_path = path;
  m_resync = std::make_unique<CReadResync>(path);
  m_decoder = FfOpenDecoder(m_stream, threads, error);
  m_packet.reset(av_packet_alloc());
  return m_decoder && m_packet;
}

void CStreamReader::Track(const AVPacket& packet) {
  const std::int64_t ts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  if (ts == AV_NOPTS_VALUE) return;
  // After a failed read or a damaged packet, time stamps that go on later than the last packet
  // ended say what was lost. A transport stream's demuxer finds its stream again by itself after
  // a shorter run of damage, saying nothing: a stream of one steady clock that jumps ahead has
  // lost what lies between.
  const bool damaged = m_resync->Failed() || m_suspect;
  if (damaged || m_foldClock) {
    const std::int64_t allowed = av_rescale_q(damaged ? kLostAfterMs : kJumpAfterMs,
                                              AVRational{1, 1000}, m_stream->time_base);
    if (m_lastEnd == AV_NOPTS_VALUE ? damaged : ts - m_lastEnd > allowed)
      m_unread.push_back({m_lastEnd, ts, m_resync->Skipped()});
    m_resync->Clear();
    m_suspect = false;
  }
  // A demuxer marks the packet it was assembling when the data broke off.
  if (packet.flags & AV_PKT_FLAG_CORRUPT) m_suspect = true;
  // Shown until its presentation time's end, which reordered pictures put after their decoding.
  const std::int64_t shown = packet.pts != AV_NOPTS_VALUE ? std::max(packet.pts, ts) : ts;
  const std::int64_t end = shown + std::max<std::int64_t>(packet.duration, 0);
  if (m_lastEnd == AV_NOPTS_VALUE || end > m_lastEnd) m_lastEnd = end;
}

// Reads and sends one packet of the stream, or starts draining at the end of the file.
bool CStreamReader::Feed() {
  if (m_draining) return false;
  for (;;) {
    int err = av_read_frame(m_format.get(), m_packet.get());
    if (err < 0) {
      if (err == AVERROR_INVALIDDATA) ++m_damaged;
      if (m_resync->After(m_format.get(), err)) {
        m_fold.Resynced();
        continue;
      }
      if (m_resync->Tail() >= kLostTailBytes && m_lastEnd != AV_NOPTS_VALUE)
        m_unread.push_back({m_lastEnd, AV_NOPTS_VALUE, m_resync->Tail()});
      m_resync->Clear();
      m_draining = true;
      avcodec_send_packet(m_decoder.get(), nullptr);
      return true;
    }
    if (m_packet->stream_index != m_index) {
      av_packet_unref(m_packet.get());
      continue;
    }
    m_resync->Read();
    if (m_packet->flags & AV_PKT_FLAG_CORRUPT) ++m_damaged;
    if (m_foldClock) m_fold.Apply(*m_packet, m_stream->time_base);
    Track(*m_packet);
    err = avcodec_send_packet(m_decoder.get(), m_packet.get());
    av_packet_unref(m_packet.get());
    if (err < 0 && err != AVERROR(EAGAIN)) ++m_damaged;
    return true;
  }
}

bool CStreamReader::NextFrame(AVFrame* frame) {
  if (m_ended) return false;
  for (int errors = 0;;) {
    int err = avcodec_receive_frame(m_decoder.get(), frame);
    if (err >= 0) {
      if (frame->decode_error_flags) ++m_damaged;
      return true;
    }
    if (err == AVERROR_EOF) break;
    if (err != AVERROR(EAGAIN)) {
      ++m_damaged;
      if (++errors < kMaxConsecutiveDecodeErrors) continue;
      break;
    }
    if (!Feed()) break;
  }
  m_ended = true;
  return false;
}

bool CStreamReader::Seek(std::int64_t streamTime) {
  if (av_seek_frame(m_format.get(), m_index, streamTime, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(m_format.get(), m_index, streamTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) <
          0)
    return false;
  avcodec_flush_buffers(m_decoder.get());
  m_fold.Reset();  // times after a seek are the file's own again
  m_resync = std::make_unique<CReadResync>(m_path);
  m_lastEnd = AV_NOPTS_VALUE;
  m_suspect = false;
  m_draining = false;
  m_ended = false;
  return true;
}

std::vector<SUnreadTime> UnreadTimes(const std::vector<SUnreadSpan>& spans, AVRational timeBase,
                                     std::int64_t origin) {
  std::vector<SUnreadTime> times;
  for (const SUnreadSpan& s : spans) {
    SUnreadTime t;
    t.from = s.from == AV_NOPTS_VALUE
                 ? 0
                 : std::max<std::int64_t>(av_rescale_q(s.from, timeBase, kUnitsBase) - origin, 0);
    t.to = s.to == AV_NOPTS_VALUE ? -1 : av_rescale_q(s.to, timeBase, kUnitsBase) - origin;
    t.bytes = s.bytes;
    if (t.to < 0 && s.to != AV_NOPTS_VALUE) continue;  // before the origin
    times.push_back(t);
  }
  MergeUnread(times, {});
  return times;
}

void MergeUnread(std::vector<SUnreadTime>& into, const std::vector<SUnreadTime>& more) {
  into.insert(into.end(), more.begin(), more.end());
  std::sort(into.begin(), into.end(),
            [](const SUnreadTime& a, const SUnreadTime& b) { return a.from < b.from; });
  std::vector<SUnreadTime> merged;
  for (const SUnreadTime& t : into) {
    if (!merged.empty() && (merged.back().to < 0 || t.from <= merged.back().to)) {
      SUnreadTime& last = merged.back();
      if (last.to >= 0 && (t.to < 0 || t.to > last.to)) last.to = t.to;
      last.bytes = std::max(last.bytes, t.bytes);
      continue;
    }
    merged.push_back(t);
  }
  into = std::move(merged);
}
