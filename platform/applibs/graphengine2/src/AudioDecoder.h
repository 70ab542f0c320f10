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

  bool Open(const SMediaFileInfo& info, const SAudioOutput& output, std::string& error);
  // Silence of `duration` (100 ns) instead of a stream.
  bool OpenSilent(std::int64_t duration, const SAudioOutput& output);
  // Up to ChunkBytes() bytes into `dst`, with their times.
  EDecodeResult Next(std::span<std::uint8_t> dst, std::size_t& bytes, std::int64_t& start, std::int64_t& stop);
  bool Seek(std::int64_t position);
  std::size_t ChunkBytes() const { return m_ChunkSamples * BlockAlign(); }
  // Samples per chunk at a rate: 50 ms.
  static std::size_t ChunkSamples(int rate) { return static_cast<std::size_t>(rate / 20 > 256 ? rate / 20 : 256); }
  int Rate() const { return m_Rate; }
  int Channels() const { return m_Channels; }
  std::size_t BlockAlign() const { return 2 * static_cast<std::size_t>(m_Channels); }
  int DamagedPackets() const { return m_Reader ? m_Reader->DamagedPackets() : 0; }

 private:
  bool Refill();
  bool Resample(const AVFrame* frame);
  void Setup(const SAudioOutput& output, int fileRate, int fileChannels);

  SMediaFileInfo m_Info;
  std::unique_ptr<CStreamReader> m_Reader;
  FfSwrPtr m_Resampler;
  FfFramePtr m_Frame;
  AVChannelLayout m_InLayout{};
  int m_InRate = 0;
  int m_InFormat = -1;
  int m_Rate = 0;
  int m_Channels = 0;
  bool m_Open = false;  // Next answers Failed until an Open succeeded
  std::size_t m_ChunkSamples = 0;
  std::vector<std::int16_t> m_Pending;  // one decoded frame, converted
  std::size_t m_PendingPos = 0;         // in samples per channel
  std::int64_t m_Silence = 0;           // owed before the pending sound
  std::int64_t m_Delivered = 0;         // samples per channel handed out
  std::int64_t m_Queued = 0;            // delivered + owed silence + pending
  std::int64_t m_SilentTotal = -1;      // silent mode: length in samples
  bool m_Eof = false;
  bool m_First = true;
};
