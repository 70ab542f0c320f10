/*
 * Cuts sound deliveries of whatever size into whole encoder frames. AfterOpen fixes the byte size
 * of a frame; Consume checks the format, fills a gap with silence, queues the sound and encodes
 * the whole frames; Flush pads what is left and then drains the encoder. After a successful call
 * the queue holds less than one frame, and Flush counts on that. The delivered times serve only to
 * find gaps; the encoding steps are given zeros for them.
 */
#include "ffmpeg/ffMpegAudioStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dshow/Errors.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegCodecSettings.h"
#include "ffmpeg/ffMpegErrors.h"

namespace {
// Silence for a gap reaches the queue in pieces of this many bytes at most, each encoded
// before the next, so that a long gap (a sound that starts late) never sits in memory.
constexpr DWORD kSilencePiece = 1024 * 1024;
// A gap of more bytes cannot be counted in 64 bits, nor its samples stamped.
constexpr double kCountableBytes = 9.0e18;
}  // namespace

std::string CffMpegAudioStream::DescribeRefusal(int32_t result) const {
  return "the audio encoder refused " + std::to_string(m_channels) + " channels at " +
         std::to_string(m_sampleRate) + " Hz and " + std::to_string(m_bitRate) + " bit/s (" +
         ffRefusalText(result) + ")";
}

bool CffMpegAudioStream::ConfigureCodec() {
  if (!m_stream || m_sampleRate == 0 || m_channels == 0 || m_bitsPerSample == 0 || m_bitRate == 0)
    return Fail(E_INVALIDARG, "the sound has no sample rate, channels, sample size or bit rate");
  ffConfigureAudioCodec(m_stream->codec, {m_codecId, m_bitRate, m_sampleRate, m_channels});
  return true;
}

bool CffMpegAudioStream::AfterOpen() {
  // An encoder with a fixed frame length gets exactly that: 1024 samples in stereo make 2 * 1024 *
  // 2 = 4096 bytes. One that reports 1 or less is fed a quarter of a second at a time: 44100 Hz in
  // stereo makes 44100 bytes.
  const int32_t frameSize = m_stream->codec->frame_size;
  if (frameSize > 1)
    m_frameBytes = static_cast<DWORD>(m_channels) * static_cast<DWORD>(frameSize) * 2;
  else
    m_frameBytes = static_cast<DWORD>(m_channels) * static_cast<DWORD>(m_sampleRate) * 2 / 4;
  // A frame of zero bytes would keep the loop in EncodeWholeFrames from ever ending.
  return m_frameBytes > 0 || Fail(E_INVALIDARG, "the audio encoder takes no frames");
}

bool CffMpegAudioStream::Consume(const BYTE* data, DWORD size, double start, double stop) {
  if (!m_open) return false;
  if (!ReserveOutput(m_frameBytes)) return Fail(E_OUTOFMEMORY, "out of memory for encoded sound");
  // A format change during the export reaches this stream, but the queue and the open encoder
  // take 16-bit PCM of the rate and channels it was opened with.
  const EBCodecContext* c = m_stream->codec;
  if (m_sampleRate != c->sample_rate || m_channels != c->channels || m_bitsPerSample != 16)
    return Fail(VFW_E_TYPE_NOT_ACCEPTED, "the sound's format changed during the export, from " +
                                             std::to_string(c->channels) + " channels at " +
                                             std::to_string(c->sample_rate) + " Hz");
  // Less than a millisecond's lag is let pass. For a true gap, 1.0 expected and 1.5 delivered at
  // 48000 Hz in stereo, 24000 samples or 96000 bytes of silence go in; rounding to whole samples
  // keeps the channels aligned.
  if (m_expectedTime + 0.001 < start) {
    const double samples = std::floor((start - m_expectedTime) * m_sampleRate + 0.5);
    const double bytes = samples * (m_bitsPerSample / 8) * m_channels;
    // The negated comparison refuses a NaN as well, ahead of the cast to an integer.
    if (!(bytes <= kCountableBytes))
      return Fail(E_INVALIDARG, "the sound's time stamps jump ahead by " +
                                    std::to_string(start - m_expectedTime) +
                                    " seconds, more than can be counted");
    if (!AppendSilence(static_cast<std::uint64_t>(bytes))) return false;
    m_expectedTime = stop;
  } else {
    // Adding the duration, not taking over stop, lets tiny gaps add up: after two of 0.6 ms the
    // lag is 1.2 ms and gets filled.
    m_expectedTime += stop - start;
  }
  if (size > 0 && (!data || m_queue.Append(data, size) != size))
    return Fail(E_OUTOFMEMORY, "out of memory for the sound");
  return EncodeWholeFrames();
}

bool CffMpegAudioStream::AppendSilence(std::uint64_t bytes) {
  while (bytes > 0) {
    const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(bytes, kSilencePiece));
    if (m_queue.AppendZeros(piece) != piece)
      return Fail(E_OUTOFMEMORY, "out of memory for the sound");
    bytes -= piece;
    if (!EncodeWholeFrames()) return false;
  }
  return true;
}

bool CffMpegAudioStream::EncodeWholeFrames() {
  DWORD consumed = 0;
  bool ok = true;
  while (ok && m_queue.Length() - consumed >= m_frameBytes) {
    ok = EncodeFrame(m_queue.At(consumed), m_frameBytes, 0, 0) && WritePacket();
    consumed += m_frameBytes;
  }
  // The rest moves once, after the loop: of 10000 bytes in frames of 4096, two are encoded and
  // 1808 move to the front. A frame that failed counts as consumed and is not tried again.
  if (consumed > 0) {
    DWORD rest = m_queue.Length() - consumed;
    std::memmove(m_queue.Data(), m_queue.At(consumed), rest);
    m_queue.SetLength(rest);
  }
  return ok;
}

// The size argument is ignored: data must hold m_frameBytes bytes, and ReserveOutput must have
// made room for as many in m_output.
bool CffMpegAudioStream::EncodeFrame(const BYTE* data, DWORD, double, double) {
  int32_t written =
      ff_avcodec_encode_audio(m_stream->codec, m_output.Data(), static_cast<int32_t>(m_frameBytes),
                              reinterpret_cast<const int16_t*>(data));
  if (written < 0)
    return Fail(E_FAIL, "the audio encoder refused the sound (" + ffRefusalText(written) + ")");
  m_output.SetLength(static_cast<DWORD>(written));
  return true;
}

bool CffMpegAudioStream::Flush() {
  if (!m_open) return false;
  if (m_queue.Length() > 0) {
    // With 1808 bytes left of a 4096-byte frame, 2288 zeros complete it. This must precede Drain,
    // after which the encoder gets no more sound.
    DWORD rest = m_queue.Length();
    if (m_queue.AppendZeros(m_frameBytes - rest) != m_frameBytes - rest ||
        !ReserveOutput(m_frameBytes))
      return Fail(E_OUTOFMEMORY, "out of memory for the sound");
    bool ok = EncodeFrame(m_queue.Data(), m_frameBytes, 0, 0) && WritePacket();
    m_queue.SetLength(0);
    if (!ok) return false;
  }
  return Drain();
}

INT CffMpegAudioStream::EncodeNothing() {
  return ff_avcodec_encode_audio(m_stream->codec, m_output.Data(),
                                 static_cast<int32_t>(m_output.Capacity()), nullptr);
}
