#pragma once
// One stream of a file through a demuxer and decoder of its own. Damaged packets are skipped
// and counted; a read error after some data counts as the end of the file (a truncated file
// ends normally). A restarted clock (joined transport streams) is folded: see CClockFold.

#include "FfUtil.h"

#include <cstdint>
#include <string>

class CStreamReader {
 public:
  bool Open(const std::string& path, int stream, int threads, std::string& error,
            const AVIOInterruptCB* interrupt = nullptr);
  // The next decoded frame into `frame`; false at the end of the stream.
  bool NextFrame(AVFrame* frame);
  // Seeks to a time in the stream's own time base, to the key frame at or before it.
  bool Seek(std::int64_t streamTime);
  AVStream* Stream() const { return m_stream; }
  AVCodecContext* Decoder() const { return m_decoder.get(); }
  int DamagedPackets() const { return m_damaged; }

 private:
  bool Feed();

  UInputContext m_format;
  UCodecContext m_decoder;
  UPacket m_packet;
  AVStream* m_stream = nullptr;
  int m_index = -1;
  bool m_draining = false;
  bool m_ended = false;
  int m_damaged = 0;
  bool m_foldClock = false;
  CClockFold m_fold;
};
