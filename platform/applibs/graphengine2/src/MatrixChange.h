#pragma once
// A video-range picture moved from one colour matrix to another after the scaler made it its
// size in 16 bits, rounded once into 8-bit 4:2:0. In (Y, Cb-128, Cr-128) the change is linear
// and grey stays grey: each chroma sample changes on its own with no luma, and each luma
// sample takes a small term (a tenth to a fifth) of the chroma at its own place, which the
// scaler makes at full size. The scaler's own change of matrix goes through its RGB stage,
// whose rounding to 8-bit RGB the encoder then spends its bits on.

#include "FfUtil.h"

#include <cstdint>

class CMatrixChange {
 public:
  // The scaler's colour spaces (SWS_CS_*), whose coefficients the change follows.
  void Set(int fromSpace, int toSpace);
  // Into `to` (AV_PIX_FMT_YUV420P) the luma from `full` (AV_PIX_FMT_YUV444P16) and the chroma
  // from `half` (AV_PIX_FMT_YUV420P16), all of one size.
  void Change(const AVFrame* full, const AVFrame* half, AVFrame* to) const;

 private:
  // Y' = Y + (lumaCb * cb + lumaCr * cr) / 2^12, chroma' = (c11 * cb + c12 * cr) / 2^14, cb and
  // cr the chroma less its middle.
  std::int32_t m_lumaCb = 0, m_lumaCr = 0;
  std::int32_t m_cbCb = 1 << 14, m_cbCr = 0, m_crCb = 0, m_crCr = 1 << 14;
};
