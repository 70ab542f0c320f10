#pragma once
// The audio of a file as 16-bit PCM at a chosen rate and channel count, from time 0: silence
// fills the time before the first sound and any gap in the time stamps, and sound that
// overlaps what was already delivered is dropped, so the sample count stays in step with
// the file's clock. Without a file stream it delivers silence of a given length.

#include "DecodeResult.h"
#include "FfUtil.h"
#include "MediaFileProbe.h"
#include "StreamReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SAudioOutput {
  int rate = 0;      // 0: the file's
  int channels = 0;  // 0: the file's
};

class CAudioDecoder {
 public:
  CAudioDecoder();
  ~CAudioDecoder();
  CAudioDecoder(const CAudioDecoder&) = delete;
  CAudioDecoder& operator=(const CAudioDecoder&) = delete;

  bool Open(const SMediaFileInfo& info, const SAudioOutput& output, std::string& error,
            const AVIOInterruptCB* interrupt = nullptr);
  // Silence of `duration` (100 ns) instead of a stream.
  bool OpenSilent(std::int64_t duration, const SAudioOutput& output);
  // Up to ChunkBytes() bytes into `dst`, with their times.
  EDecodeResult Next(std::span<std::uint8_t> dst, std::size_t& bytes, std::int64_t& start,
                     std::int64_t& stop);
  bool Seek(std::int64_t position);
  std::size_t ChunkBytes() const { return m_chunkSamples * BlockAlign(); }
  // Samples per chunk at a rate: 50 ms.
  static std::size_t ChunkSamples(int rate) {
    return static_cast<std::size_t>(rate / 20 > 256 ? rate / 20 : 256);
  }
  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }
  std::size_t BlockAlign() const { return 2 * static_cast<std::size_t>(m_channels); }
  int DamagedPackets() const { return m_reader ? m_reader->DamagedPackets() : 0; }
  // What of the stream could not be read so far, from the origin.
  std::vector<SUnreadTime> UnreadSpans() const {
    return m_reader && m_reader->Stream() != nullptr
               ? UnreadTimes(m_reader->UnreadSpans(), m_reader->Stream()->time_base, m_info.origin)
               : std::vector<SUnreadTime>{};
  }
  // Samples (per channel) decoded from the file; what the file's length was filled with when
  // nothing of its sound decoded does not count.
  std::int64_t SoundSamples() const { return m_soundSamples; }
  // Whether the track had packets but none decoded, so that silence stands in for it.
  bool SilentInstead() const { return m_silentInstead; }

 private:
  bool Refill();
  bool Resample(const AVFrame* frame);
  void Setup(const SAudioOutput& output, int fileRate, int fileChannels);

  SMediaFileInfo m_info;
  std::unique_ptr<CStreamReader> m_reader;
  UResample m_resampler;
  UFrame m_frame;
  AVChannelLayout m_inLayout{};
  int m_inRate = 0;
  int m_inFormat = -1;
  int m_rate = 0;
  int m_channels = 0;
  bool m_open = false;  // Next answers Failed until an Open succeeded
  std::size_t m_chunkSamples = 0;
  std::vector<std::int16_t> m_pending;  // one decoded frame, converted
  std::size_t m_pendingPos = 0;         // in samples per channel
  std::int64_t m_silence = 0;           // owed before the pending sound
  std::int64_t m_delivered = 0;         // samples per channel handed out
  std::int64_t m_queued = 0;            // delivered + owed silence + pending
  std::int64_t m_silentTotal = -1;      // silent mode: length in samples
  bool m_eof = false;
  bool m_first = true;
  std::int64_t m_soundSamples = 0;
  bool m_silentInstead = false;  // nothing decoded: the file's length is delivered as silence
};
