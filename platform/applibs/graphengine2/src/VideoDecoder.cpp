#include "VideoDecoder.h"

#include <algorithm>
#include <thread>

int CVideoDecoder::DecoderThreads() {
  // The decoder's own threads: a few are enough to keep ahead of an encoder, and each one
  // holds frames of its own, so the count stays small.
  unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(hw, 1u, 4u));
}

bool CVideoDecoder::Open(const SMediaFileInfo& info, const SVideoOutput& output, std::string& error) {
  m_Open = false;
  m_Info = info;
  if (!info.HasVideo()) {
    error = "no video";
    return false;
  }
  if (!m_Reader.Open(info.path, info.videoStream, DecoderThreads(), error)) return false;
  int w = 0, h = 0;
  Geometry(info, output, w, h, m_Rate, m_Aspect);
  // Without a requested size the picture fills the frame and the aspect travels in the format.
  SRational fit = output.width > 0 && output.height > 0 ? info.displayAspect : SRational{0, 1};
  if (!m_Converter.Open(output.subtype, w, h, fit, info.orientation)) {
    error = "unsupported output size";
    return false;
  }
  m_Current = {};
  m_Following = {};
  m_Eof = false;
  m_Index = 0;
  m_Open = true;
  return true;
}

void CVideoDecoder::Geometry(const SMediaFileInfo& info, const SVideoOutput& output, int& w, int& h, SRational& rate,
                             SRational& aspect) {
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

std::int64_t CVideoDecoder::FrameStart(std::int64_t n) const {
  return av_rescale(n, kUnitsPerSecond * m_Rate.den, m_Rate.num);
}

std::int64_t CVideoDecoder::SlotMiddle(std::int64_t n) const {
  return av_rescale(2 * n + 1, kUnitsPerSecond * m_Rate.den, 2 * std::int64_t(m_Rate.num));
}

bool CVideoDecoder::Decode(SPicture& into) {
  if (!into.frame) into.frame.reset(av_frame_alloc());
  if (!into.frame) return false;
  av_frame_unref(into.frame.get());
  if (!m_Reader.NextFrame(into.frame.get())) return false;
  const AVStream* st = m_Reader.Stream();
  std::int64_t ts = into.frame->best_effort_timestamp;
  std::int64_t frameSlot = FrameStart(1);
  if (ts != AV_NOPTS_VALUE)
    into.time = av_rescale_q(ts, st->time_base, kUnitsBase) - m_Info.origin;
  else
    into.time = m_LastTime == AV_NOPTS_VALUE ? 0 : m_LastTime + frameSlot;
  m_LastTime = into.time;
  std::int64_t d = into.frame->pkt_duration;
  into.duration = d > 0 ? av_rescale_q(d, st->time_base, kUnitsBase) : frameSlot;
  into.valid = true;
  return true;
}

EDecodeResult CVideoDecoder::Next(std::span<std::uint8_t> dst, std::int64_t& start, std::int64_t& stop) {
  if (!m_Open) return EDecodeResult::Failed;
  for (;;) {
    if (!m_Current.valid) {
      if (m_Eof || !Decode(m_Current)) {
        m_Eof = true;
        return EDecodeResult::End;
      }
      m_Converted = false;
      continue;
    }
    if (!m_Following.valid && !m_Eof) {
      if (!Decode(m_Following)) {
        m_Eof = true;
        m_EndTime = m_Current.time + m_Current.duration;
      }
      continue;
    }
    std::int64_t limit = m_Following.valid ? m_Following.time : m_EndTime;
    if (SlotMiddle(m_Index) < limit) {
      if (!m_Converted) {
        if (!m_Converter.Convert(m_Current.frame.get())) return EDecodeResult::Failed;
        m_Converted = true;
      }
      if (!m_Converter.CopyTo(dst)) return EDecodeResult::Failed;
      start = FrameStart(m_Index);
      stop = FrameStart(m_Index + 1);
      ++m_Index;
      return EDecodeResult::Sample;
    }
    if (!m_Following.valid) return EDecodeResult::End;
    std::swap(m_Current, m_Following);
    m_Following.valid = false;
    m_Converted = false;
  }
}

bool CVideoDecoder::Seek(std::int64_t position) {
  position = std::max<std::int64_t>(position, 0);
  const AVStream* st = m_Reader.Stream();
  if (!m_Reader.Seek(av_rescale_q(position + m_Info.origin, kUnitsBase, st->time_base))) return false;
  m_Current.valid = m_Following.valid = false;
  m_Eof = false;
  m_LastTime = AV_NOPTS_VALUE;
  // First slot that starts at or after the position.
  m_Index = av_rescale_rnd(position, m_Rate.num, kUnitsPerSecond * m_Rate.den, AV_ROUND_UP);
  return true;
}
