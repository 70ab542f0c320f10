/*
 * Resamples a file's video stream to a constant output rate. Decoded pictures carry times in 100
 * ns units from the file's origin, and output slots are counted by m_index; each slot gets the
 * picture showing at its middle. Next holds one picture and the one after it, since a picture
 * lasts until its follower starts, and repeats or drops pictures as the rates need. Open must
 * succeed before Next or Seek, and Seek discards both pictures and renumbers the slots.
 */
#include "VideoDecoder.h"

#include <algorithm>
#include <thread>

int CVideoDecoder::DecoderThreads(int width, int height) {
  // The decoder's own threads, each decoding a frame of its own (and holding it): four keep
  // ahead of the rest of a conversion up to 640x480; larger pictures, whose decoding is then
  // the critical path, take more (a 1280x720 minute to PSP: 1.18 s with four, 0.82 s with six,
  // 0.92 s with eight, each holding some 4 MB more).
  const long long pixels = static_cast<long long>(width) * height;
  const unsigned wanted = pixels <= 640 * 480 ? 4u : pixels <= 1280 * 720 ? 6u : 8u;
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  return static_cast<int>(std::clamp(hw, 1u, wanted));
}

bool CVideoDecoder::Open(const SMediaFileInfo& info, const SVideoOutput& output, std::string& error,
                         const AVIOInterruptCB* interrupt) {
  // Cleared first, so that after a failed Open, Next answers Failed.
  m_open = false;
  m_info = info;
  if (!info.HasVideo()) {
    error = "no video";
    return false;
  }
  if (!m_reader.Open(info.path, info.videoStream, DecoderThreads(info.codedWidth, info.codedHeight),
                     error, interrupt))
    return false;
  int w = 0, h = 0;
  Geometry(info, output, w, h, m_rate, m_aspect);
  // Without a requested size, or with one chosen to the picture's shape, the picture fills the
  // frame; the aspect travels in the format.
  SRational fit =
      output.width > 0 && output.height > 0 && !output.fill ? info.displayAspect : SRational{0, 1};
  if (!m_converter.Open(output.subtype, w, h, fit, info.orientation, OutputColourOf(info, h))) {
    error = "unsupported output size";
    return false;
  }
  m_current = {};
  m_following = {};
  m_eof = false;
  m_index = 0;
  m_open = true;
  return true;
}

// A requested size counts only when both sides are given, and is then taken as having square
// pixels: 640x480 gives 4:3 whatever the file's aspect.
void CVideoDecoder::Geometry(const SMediaFileInfo& info, const SVideoOutput& output, int& w, int& h,
                             SRational& rate, SRational& aspect) {
  rate = output.frameRate.num > 0 && output.frameRate.den > 0 ? output.frameRate : info.frameRate;
  bool sized = output.width > 0 && output.height > 0;
  w = sized ? output.width : info.displayWidth;
  h = sized ? output.height : info.displayHeight;
  if (sized) {
    int num = 0, den = 0;
    av_reduce(&num, &den, w, h, 1 << 20);
    aspect = {num, den};
  } else {
    aspect = info.displayAspect;
  }
}

// Worked out from the slot number, not by adding slot lengths, so rounding never builds up: at
// 30000/1001 slot 1 starts at 333667 and slot 3 at exactly 1001000.
std::int64_t CVideoDecoder::FrameStart(std::int64_t n) const {
  return av_rescale(n, kUnitsPerSecond * m_rate.den, m_rate.num);
}

// Both sides are doubled to keep the half slot in integers: at 25/1 slot 0 has its middle at
// 200000.
std::int64_t CVideoDecoder::SlotMiddle(std::int64_t n) const {
  return av_rescale(2 * n + 1, kUnitsPerSecond * m_rate.den, 2 * std::int64_t(m_rate.num));
}

bool CVideoDecoder::Decode(SPicture& into) {
  if (!into.frame) into.frame.reset(av_frame_alloc());
  if (!into.frame) return false;
  av_frame_unref(into.frame.get());
  if (!m_reader.NextFrame(into.frame.get())) return false;
  const AVStream* st = m_reader.Stream();
  std::int64_t ts = into.frame->best_effort_timestamp;
  std::int64_t frameSlot = FrameStart(1);
  if (ts != AV_NOPTS_VALUE)
    into.time = av_rescale_q(ts, st->time_base, kUnitsBase) - m_info.origin;
  else
    into.time = m_lastTime == AV_NOPTS_VALUE ? 0 : m_lastTime + frameSlot;
  m_lastTime = into.time;
  // Next needs the duration only for the last picture, which has no follower to end it.
  std::int64_t d = into.frame->pkt_duration;
  if (d > 0 && !m_info.rateFromStamps)
    into.duration = av_rescale_q(d, st->time_base, kUnitsBase);
  else if (m_info.rateFromStamps)
    into.duration = av_rescale(kUnitsPerSecond, m_info.frameRate.den, m_info.frameRate.num);
  else
    into.duration = frameSlot;
  into.valid = true;
  return true;
}

EDecodeResult CVideoDecoder::Next(std::span<std::uint8_t> dst, std::int64_t& start,
                                  std::int64_t& stop) {
  if (!m_open) return EDecodeResult::Failed;
  for (;;) {
    if (!m_current.valid) {
      if (m_eof || !Decode(m_current)) {
        m_eof = true;
        return EDecodeResult::End;
      }
      m_converted = false;
      continue;
    }
    if (!m_following.valid && !m_eof) {
      if (!Decode(m_following)) {
        m_eof = true;
        m_endTime = m_current.time + m_current.duration;
      }
      continue;
    }
    std::int64_t limit = m_following.valid ? m_following.time : m_endTime;
    // From 50 to 25 a second, the picture at 0 ends at 200000, not after slot 0's middle, so it is
    // dropped unconverted; from 25 to 50 it covers the middles 100000 and 300000 and is shown
    // twice.
    if (SlotMiddle(m_index) < limit) {
      if (!m_converted) {
        if (!m_converter.Convert(m_current.frame.get())) return EDecodeResult::Failed;
        m_converted = true;
      }
      // A failed copy leaves m_index alone, so the next call tries the same slot again.
      if (!m_converter.CopyTo(dst)) return EDecodeResult::Failed;
      start = FrameStart(m_index);
      stop = FrameStart(m_index + 1);
      ++m_index;
      return EDecodeResult::Sample;
    }
    // m_current stays valid here, so further calls also answer End until a Seek.
    if (!m_following.valid) return EDecodeResult::End;
    std::swap(m_current, m_following);
    m_following.valid = false;
    m_converted = false;
  }
}

// The reader lands on a key frame at or before the position; Next then decodes and drops the
// pictures that end before the first slot's middle. At 25/1 position 400000 gives slot 1, and
// 400001 slot 2.
bool CVideoDecoder::Seek(std::int64_t position) {
  position = std::max<std::int64_t>(position, 0);
  const AVStream* st = m_reader.Stream();
  if (!m_reader.Seek(av_rescale_q(position + m_info.origin, kUnitsBase, st->time_base)))
    return false;
  m_current.valid = m_following.valid = false;
  m_eof = false;
  m_lastTime = AV_NOPTS_VALUE;
  // First slot that starts at or after the position.
  m_index = av_rescale_rnd(position, m_rate.num, kUnitsPerSecond * m_rate.den, AV_ROUND_UP);
  return true;
}
