/*
 * Carries one output stream from its samples to the muxer, leaving the codec's own steps to the
 * derived class. Create adds the stream record, then runs ConfigureCodec, BeforeOpen, the open and
 * AfterOpen in that order. After that, Consume reserves the output buffer, has EncodeFrame fill it
 * and hands the result to WritePacket; Drain does the same at the end with no input. Failures are
 * reported to the owning exporter through Fail.
 */
#include "ffmpeg/ffMpegStream.h"

#include <algorithm>
#include <cstdio>

#include "exportfilter/MediaExporter.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegErrors.h"

namespace {
// The least room given to the encoder for one packet, whatever the input's size.
constexpr DWORD kMinimumOutput = 64 * 1024;
}  // namespace

bool CffMpegStream::Fail(HRESULT hr, std::string reason) const {
  if (CMediaExporter* owner = Owner()) owner->Fail(hr, std::move(reason));
  return false;
}

bool CffMpegStream::FailWrite(int32_t result) const {
  return Fail(HResultFromffError(result), ffErrorText(result));
}

bool CffMpegStream::Create() {
  // The count before the addition serves as the id, so the first stream gets 0 and the second 1.
  m_stream = ff_av_new_stream(m_context, static_cast<int32_t>(m_context->nb_streams));
  if (!m_stream) return Fail(E_OUTOFMEMORY, "the output's streams could not be made");
  // A language that is not exactly three characters long is left empty.
  std::snprintf(m_stream->language, sizeof m_stream->language, "%s",
                Language().size() == 3 ? Language().c_str() : "");
  if (!ConfigureCodec()) return false;
  return OpenCodec();
}

bool CffMpegStream::OpenCodec() {
  if (!m_stream) return false;
  EBCodec* codec = ff_avcodec_find_encoder(m_codecId);
  if (!codec)
    return Fail(CLASS_E_CLASSNOTAVAILABLE,
                "the encoder library has no encoder for codec " + std::to_string(m_codecId) +
                    "; install an FFmpeg with the MPEG-4 and AAC encoders");
  BeforeOpen(codec);
  if (const int32_t opened = ff_avcodec_open(m_stream->codec, codec); opened < 0)
    return Fail(E_INVALIDARG, DescribeRefusal(opened));
  // Set before AfterOpen, so that CloseCodec still closes the encoder when AfterOpen fails.
  m_open = true;
  return AfterOpen();
}

void CffMpegStream::BeforeOpen(EBCodec*) {}

void CffMpegStream::CloseCodec() {
  if (m_open) ff_avcodec_close(m_stream->codec);
  m_open = false;
}

bool CffMpegStream::Consume(const BYTE* data, DWORD size, double start, double stop) {
  if (!m_open) return false;
  if (!ReserveOutput(size)) return Fail(E_OUTOFMEMORY, "out of memory for an encoded packet");
  if (!EncodeFrame(data, size, start, stop)) return false;
  return WritePacket();
}

bool CffMpegStream::ReserveOutput(DWORD size) {
  // An input of 2,000 bytes gets 65,536 bytes of room, and one of 460,800 bytes gets at least its
  // own size.
  if (!m_output.Reserve(std::max(size, kMinimumOutput), false, false)) return false;
  m_output.SetLength(0);
  return true;
}

bool CffMpegStream::WritePacket() {
  // An empty buffer means that the encoder gave no packet for this input, which is no failure.
  if (m_output.Length() == 0) return true;
  EBCodecContext* codec = m_stream->codec;
  EBPacket packet;
  ff_av_init_packet(&packet);
  // The encoder counts in its own time base and the file in the stream's: 50 at 1/25 becomes
  // 180,000 at 1/90,000, both two seconds.
  packet.pts = ff_av_rescale_q(codec->coded_frame->pts, codec->time_base, m_stream->time_base);
  // Only what the encoder calls a key frame is one: the file's sync samples come from it.
  if (codec->coded_frame->key_frame) packet.flags |= EB_PKT_FLAG_KEY;
  packet.stream_index = m_stream->index;
  packet.data = m_output.Data();
  packet.size = static_cast<int32_t>(m_output.Length());
  int32_t result;
  {
    // Only the write is locked, so the other stream can go on encoding meanwhile.
    std::lock_guard<std::mutex> hold(m_muxerLock);
    result = ff_av_write_frame(m_context, &packet);
  }
  m_output.SetLength(0);
  return result >= 0 || FailWrite(result);
}

bool CffMpegStream::Flush() { return Drain(); }

bool CffMpegStream::Drain() {
  if (!m_open || !ReserveOutput(0)) return false;
  for (;;) {
    // Each call may give one held-back packet, which must be written before the next call reuses
    // the buffer; 0 ends the loop.
    INT written = EncodeNothing();
    if (written < 0) return Fail(E_FAIL, "the encoder failed at the end of the stream");
    if (written == 0) return true;
    m_output.SetLength(static_cast<DWORD>(written));
    if (!WritePacket()) return false;
  }
}
