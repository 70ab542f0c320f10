#pragma once
// One stream of a file through a demuxer and decoder of its own. Damaged packets are skipped
// and counted; a read error after some data counts as the end of the file (a truncated file
// ends normally). A restarted clock (joined transport streams) is folded: see CClockFold.

#include "FfUtil.h"

#include <cstdint>
#include <string>

class CStreamReader {
 public:
  bool Open(const std::string& path, int stream, int threads, std::string& error);
  // The next decoded frame into `frame`; false at the end of the stream.
  bool NextFrame(AVFrame* frame);
  // Seeks to a time in the stream's own time base, to the key frame at or before it.
  bool Seek(std::int64_t streamTime);
  AVStream* Stream() const { return m_Stream; }
  AVCodecContext* Decoder() const { return m_Decoder.get(); }
  int DamagedPackets() const { return m_Damaged; }

 private:
  bool Feed();

  FfFormatPtr m_Format;
  FfCodecPtr m_Decoder;
  FfPacketPtr m_Packet;
  AVStream* m_Stream = nullptr;
  int m_Index = -1;
  bool m_Draining = false;
  bool m_Ended = false;
  int m_Damaged = 0;
  bool m_FoldClock = false;
  CClockFold m_Fold;
};
