#include "StreamReader.h"

namespace {
constexpr int kMaxConsecutiveReadErrors = 64;
}

bool CStreamReader::Open(const std::string& path, int stream, int threads, std::string& error) {
  m_Format = FfOpenInput(path, error);
  if (!m_Format) return false;
  if (stream < 0 || static_cast<unsigned>(stream) >= m_Format->nb_streams) {
    error = "the stream is gone";
    return false;
  }
  FfKeepOnlyStream(m_Format.get(), stream);
  m_Index = stream;
  m_Stream = m_Format->streams[stream];
  m_FoldClock = CClockFold::Needed(m_Format.get());
  m_Decoder = FfOpenDecoder(m_Stream, threads, error);
  m_Packet.reset(av_packet_alloc());
  return m_Decoder && m_Packet;
}

// Reads and sends one packet of the stream, or starts draining at the end of the file.
bool CStreamReader::Feed() {
  if (m_Draining) return false;
  for (int errors = 0;;) {
    int err = av_read_frame(m_Format.get(), m_Packet.get());
    if (err < 0) {
      if (err == AVERROR_INVALIDDATA && ++errors < kMaxConsecutiveReadErrors) {
        ++m_Damaged;
        continue;
      }
      m_Draining = true;
      avcodec_send_packet(m_Decoder.get(), nullptr);
      return true;
    }
    if (m_Packet->stream_index != m_Index) {
      av_packet_unref(m_Packet.get());
      continue;
    }
    if (m_Packet->flags & AV_PKT_FLAG_CORRUPT) ++m_Damaged;
    if (m_FoldClock) m_Fold.Apply(*m_Packet, m_Stream->time_base);
    err = avcodec_send_packet(m_Decoder.get(), m_Packet.get());
    av_packet_unref(m_Packet.get());
    if (err < 0 && err != AVERROR(EAGAIN)) ++m_Damaged;
    return true;
  }
}

bool CStreamReader::NextFrame(AVFrame* frame) {
  if (m_Ended) return false;
  for (int errors = 0;;) {
    int err = avcodec_receive_frame(m_Decoder.get(), frame);
    if (err >= 0) {
      if (frame->decode_error_flags) ++m_Damaged;
      return true;
    }
    if (err == AVERROR_EOF) break;
    if (err != AVERROR(EAGAIN)) {
      ++m_Damaged;
      if (++errors < kMaxConsecutiveReadErrors) continue;
      break;
    }
    if (!Feed()) break;
  }
  m_Ended = true;
  return false;
}

bool CStreamReader::Seek(std::int64_t streamTime) {
  if (av_seek_frame(m_Format.get(), m_Index, streamTime, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(m_Format.get(), m_Index, streamTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
    return false;
  avcodec_flush_buffers(m_Decoder.get());
  m_Fold.Reset();  // times after a seek are the file's own again
  m_Draining = false;
  m_Ended = false;
  return true;
}
