#pragma once
// One stream of a file through a demuxer and decoder of its own. Damaged packets are skipped
// and counted. A read that fails before the end of the file is not its end: the reader passes
// the damage and finds the stream again (CReadResync), and a stretch of the stream lost that way
// is kept as an unread span. A restarted clock (joined transport streams) is folded: see
// CClockFold.

#include "FfUtil.h"
#include "ReadResync.h"
#include "graphengine2/UnreadTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A stretch of a stream that could not be read, in the stream's time base; `to` is
// AV_NOPTS_VALUE when nothing could be read after `from` (to the end of the file), `from` when
// nothing before `to` could (from its start).
struct SUnreadSpan {
  std::int64_t from = AV_NOPTS_VALUE;
  std::int64_t to = AV_NOPTS_VALUE;
  std::int64_t bytes = 0;  // of zeros passed over, where they were zeros
};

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
  const std::vector<SUnreadSpan>& UnreadSpans() const { return m_unread; }

 private:
  bool Feed();
  // Notes the stretch lost before `packet` when a read failed since the last one or that one was
  // damaged.
  void Track(const AVPacket& packet);

  std::string m_path;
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
  std::unique_ptr<CReadResync> m_resync;
  std::int64_t m_lastEnd = AV_NOPTS_VALUE;  // the end of the last packet read, stream time base
  bool m_suspect = false;                   // the last packet was damaged
  std::vector<SUnreadSpan> m_unread;
};

// The spans from a time origin (100 ns), merged where they overlap, in order.
std::vector<SUnreadTime> UnreadTimes(const std::vector<SUnreadSpan>& spans, AVRational timeBase,
                                     std::int64_t origin);
void MergeUnread(std::vector<SUnreadTime>& into, const std::vector<SUnreadTime>& more);
