/*
 * Pulls decoded frames of one stream out of a file. NextFrame asks the decoder first and calls
 * Feed only when it wants more input; Feed sends one packet, or the null packet that starts
 * draining. m_draining says that the input is over, m_ended that the output is too, and a
 * successful Seek clears both so that reading can go on.
 */
#include "StreamReader.h"

namespace {
constexpr int kMaxConsecutiveReadErrors = 64;
}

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
  // Borrowed from m_format, so it is valid only as long as that context.
  m_stream = m_format->streams[stream];
  m_foldClock = CClockFold::Needed(m_format.get());
  m_decoder = FfOpenDecoder(m_stream, threads, error);
  m_packet.reset(av_packet_alloc());
  return m_decoder && m_packet;
}

// Reads and sends one packet of the stream, or starts draining at the end of the file.
bool CStreamReader::Feed() {
  if (m_draining) return false;
  for (int errors = 0;;) {
    int err = av_read_frame(m_format.get(), m_packet.get());
    if (err < 0) {
      // The count covers one call: 63 invalid reads are passed over, and the next one ends the
      // input like any other read error.
      if (err == AVERROR_INVALIDDATA && ++errors < kMaxConsecutiveReadErrors) {
        ++m_damaged;
        continue;
      }
      m_draining = true;
      // The null packet makes the decoder release the frames it still holds, which NextFrame
      // collects until AVERROR_EOF.
      avcodec_send_packet(m_decoder.get(), nullptr);
      return true;
    }
    if (m_packet->stream_index != m_index) {
      av_packet_unref(m_packet.get());
      continue;
    }
    if (m_packet->flags & AV_PKT_FLAG_CORRUPT) ++m_damaged;
    if (m_foldClock) m_fold.Apply(*m_packet, m_stream->time_base);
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
      if (++errors < kMaxConsecutiveReadErrors) continue;
      break;
    }
    if (!Feed()) break;
  }
  m_ended = true;
  return false;
}

bool CStreamReader::Seek(std::int64_t streamTime) {
  // If no key frame can be reached, any frame at or before the time will do.
  if (av_seek_frame(m_format.get(), m_index, streamTime, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(m_format.get(), m_index, streamTime, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) <
          0)
    return false;
  // Drops frames from before the seek and takes the decoder out of draining; without it no packet
  // would be accepted after the end.
  avcodec_flush_buffers(m_decoder.get());
  m_fold.Reset();  // times after a seek are the file's own again
  m_draining = false;
  m_ended = false;
  return true;
}
