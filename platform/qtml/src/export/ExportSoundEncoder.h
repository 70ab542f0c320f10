#pragma once
// The sound encoder of an export: takes PCM as the source hands it out ('sowt', 'twos',
// 'raw ' or 'NONE', 8 to 32 bits, up to eight channels), resamples and mixes it to the
// planned rate and channels, and encodes it in frames of the encoder's size; AAC by time
// segments on several threads (see ffsound/SegmentedAudio.h).

#include "ExportPlan.h"
#include "FFmpegObjects.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ffsound/SegmentedAudio.h"

namespace qtml {

// PCM as a data source hands it out.
struct SPcmFormat {
  OSType format = 0;
  std::int16_t sampleSize = 0;  // bits
  std::int16_t channels = 0;
  std::int32_t rate = 0;
  std::int32_t FrameBytes() const { return std::int32_t(channels) * ((sampleSize + 7) / 8); }
  bool operator==(const SPcmFormat&) const = default;
};

// True for the PCM the sound encoder takes.
bool IsPcmSourceFormat(const SPcmFormat& pcm);

class CExportSoundEncoder {
 public:
  CExportSoundEncoder() = default;
  ~CExportSoundEncoder();
  CExportSoundEncoder(const CExportSoundEncoder&) = delete;
  CExportSoundEncoder& operator=(const CExportSoundEncoder&) = delete;

  OSErr Open(const SSoundPlan& plan, bool globalHeader);
  const AVCodecContext* Context() const { return m_context.get(); }

  // Frames of `pcm` (which may differ from the last call's: the conversion follows it).
  OSErr Write(const SPcmFormat& pcm, const std::uint8_t* data, std::int32_t frames,
              IPacketSink& sink, int streamIndex);
  // Silence of this many frames at the planned rate.
  OSErr WriteSilence(std::int64_t frames, IPacketSink& sink, int streamIndex);
  // Encodes what is left, then hands out every packet the encoder still holds.
  OSErr Flush(IPacketSink& sink, int streamIndex);

 private:
  OSErr Convert(const SPcmFormat& pcm, const std::uint8_t* data, std::int32_t frames);
  OSErr SetInput(const SPcmFormat& pcm);
  OSErr EncodeFrames(bool all, IPacketSink& sink, int streamIndex);
  OSErr Drain(IPacketSink& sink, int streamIndex);

  UCodecContext m_context;
  UResample m_resample;
  UAudioFifo m_fifo;
  UFrame m_frame;
  UPacket m_packet;
  SPcmFormat m_input;
  std::vector<std::uint8_t> m_scratch;  // source samples made ready for the resampler
  std::vector<std::uint8_t> m_converted;
  int m_frameSize = 0;
  std::int64_t m_nextPts = 0;
  std::unique_ptr<ffsound::CSegmentedAudio> m_segments;  // AAC's; null: one encoder
  std::deque<AVPacket*> m_ready;                         // the segments' packets, in order
};

}  // namespace qtml
