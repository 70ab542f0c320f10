#pragma once
// The sound converter: PCM of one layout in, one of the sound formats out, over FFmpeg's
// resampler and encoders. Input is unpacked to 32-bit samples, resampled and mixed to the
// output's rate and channels, and encoded in the encoder's frame size; what the encoder hands
// out waits in a queue of packets until a call has room for it (see qtml/QTSound.h).

#include "qtml/QTSound.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace qtml {

// The packet figures of a format for this many channels and bits; badFormat for one the
// converter does not write.
OSErr FormatCompressionInfo(OSType format, std::int16_t channels, std::int16_t sampleSize,
                            CompressionInfo& info);

class CSoundConverter {
 public:
  // Null with `err` set (badFormat) for a layout it cannot read or write.
  static std::unique_ptr<CSoundConverter> Open(const SoundComponentData& input,
                                               const SoundComponentData& output, OSErr& err);
  ~CSoundConverter();
  CSoundConverter(const CSoundConverter&) = delete;
  CSoundConverter& operator=(const CSoundConverter&) = delete;

  OSErr GetInfo(OSType selector, void* info);
  OSErr SetInfo(OSType selector, void* info);
  OSErr GetBufferSizes(std::uint32_t inputBytesTarget, std::uint32_t* inputFrames,
                       std::uint32_t* inputBytes, std::uint32_t* outputBytes);
  OSErr Begin();
  OSErr Convert(const void* input, std::uint32_t inputFrames, void* output,
                std::uint32_t* outputFrames, std::uint32_t* outputBytes);
  OSErr End(void* output, std::uint32_t* outputFrames, std::uint32_t* outputBytes);

  struct CFormat;  // one row of the format table

 private:
  struct CPacket {
    std::vector<std::uint8_t> bytes;
    std::uint32_t frames;  // output frames: packets for a packetised format, else PCM frames
  };

  CSoundConverter() = default;
  OSErr OpenEncoder();
  void CloseEncoder();
  OSErr Feed(const void* input, std::uint32_t frames);
  OSErr EncodeFifo(bool flush);
  OSErr Receive();
  void HandOut(std::uint64_t room, void* output, std::uint32_t* outputFrames,
               std::uint32_t* outputBytes);
  std::uint64_t OutputBound(std::uint64_t inputFrames) const;
  std::uint64_t PendingBound() const;

  SoundComponentData m_input{};
  SoundComponentData m_output{};
  const CFormat* m_inFormat = nullptr;
  const CFormat* m_outFormat = nullptr;
  int m_inRate = 0;
  int m_outRate = 0;
  int m_outChannels = 0;  // after a mix-down for formats of at most two channels
  std::uint32_t m_bitRate = 0;
  bool m_begun = false;
  bool m_ended = false;
  bool m_used = false;

  AVCodecContext* m_encoder = nullptr;
  SwrContext* m_resampler = nullptr;
  AVAudioFifo* m_fifo = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::int64_t m_pts = 0;
  std::vector<std::int32_t> m_unpacked;
  std::deque<CPacket> m_queue;
  std::vector<std::uint32_t> m_lastSizes;
};

}  // namespace qtml
