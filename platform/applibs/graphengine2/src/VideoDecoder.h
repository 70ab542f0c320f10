#pragma once
// The video of a file as constant-frame-rate frames from time 0: each output frame n shows the
// decoded picture on screen at the middle of its slot, so pictures are repeated or dropped
// against the file's time stamps and the first picture fills the slots before it.

#include "DecodeResult.h"
#include "MediaFileProbe.h"
#include "StreamReader.h"
#include "VideoConverter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CVideoDecoder {
 public:
  bool Open(const SMediaFileInfo& info, const SVideoOutput& output, std::string& error,
            const AVIOInterruptCB* interrupt = nullptr);
  // The next frame into `dst` (at least Layout().imageSize bytes), with its slot's times.
  EDecodeResult Next(std::span<std::uint8_t> dst, std::int64_t& start, std::int64_t& stop);
  // Continues with the first frame that starts at or after `position` (100 ns from the origin).
  bool Seek(std::int64_t position);
  const SVideoLayout& Layout() const { return m_converter.Layout(); }
  SRational FrameRate() const { return m_rate; }
  SRational PictureAspect() const { return m_aspect; }
  std::int64_t FrameStart(std::int64_t n) const;
  int DamagedPackets() const { return m_reader.DamagedPackets(); }
  // What of the stream could not be read so far, from the origin.
  std::vector<SUnreadTime> UnreadSpans() const {
    return m_open ? UnreadTimes(m_reader.UnreadSpans(), m_reader.Stream()->time_base, m_info.origin)
                  : std::vector<SUnreadTime>{};
  }
  static int DecoderThreads(int width, int height);
  // What Open will deliver for `output`: frame size, frame rate and picture aspect.
  static void Geometry(const SMediaFileInfo& info, const SVideoOutput& output, int& width,
                       int& height, SRational& rate, SRational& aspect);

 private:
  struct SPicture {
    UFrame frame;
    std::int64_t time = 0;      // 100 ns from the origin
    std::int64_t duration = 0;  // 100 ns
    bool valid = false;
  };
  bool Decode(SPicture& into);
  std::int64_t SlotMiddle(std::int64_t n) const;

  SMediaFileInfo m_info;
  CStreamReader m_reader;
  CVideoConverter m_converter;
  SRational m_rate;
  SRational m_aspect;
  SPicture m_current, m_following;
  bool m_converted = false;
  bool m_eof = false;
  bool m_open = false;  // Next answers Failed until an Open succeeded
  std::int64_t m_endTime = 0;
  std::int64_t m_index = 0;
  std::int64_t m_lastTime = AV_NOPTS_VALUE;
};
