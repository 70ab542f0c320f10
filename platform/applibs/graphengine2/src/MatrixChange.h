#pragma once
// A video-range picture moved from one colour matrix to another after the scaler made it its
// size in 16 bits, rounded once into 8-bit 4:2:0. In (Y, Cb-128, Cr-128) the change is linear
// and grey stays grey: each chroma sample changes on its own with no luma, and each luma
// sample takes a small term (a tenth to a fifth) of the chroma at its own place. The term is
// made of the source's chroma where the source is planar YUV (scaled to the luma's size like a
// picture of its own where the sizes differ), since the chroma halved for 4:2:0 has lost the
// detail the term needs. The scaler's own change of matrix goes through its RGB stage, whose
// rounding to 8-bit RGB the encoder then spends its bits on.

#include "FfUtil.h"

#include <cstddef>
#include <cstdint>

class CMatrixChange {
 public:
  // Two chroma planes of one size: samples of `depth` bits, in a byte up to 8, else in two of
  // the machine's order.
  struct SChroma {
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    int linesize[2] = {0, 0};
    int width = 0, height = 0;
    int depth = 8;
    bool fullRange = false;
  };
  // The scaler's colour spaces (SWS_CS_*), whose coefficients the change follows.
  void Set(int fromSpace, int toSpace);
  // The luma's term of `chroma` into `term` (AV_PIX_FMT_GRAY16, of the chroma's size) in
  // 16-bit steps, 32768 standing for none.
  void Term(const SChroma& chroma, AVFrame* term) const;
  // Into `to` (AV_PIX_FMT_YUV420P) the luma of `from` (AV_PIX_FMT_YUV420P16) with `term` (of the
  // luma's size) and its chroma changed, all of one size.
  void Change(const AVFrame* from, const AVFrame* term, AVFrame* to) const;

 private:
  double m_lumaCb = 0, m_lumaCr = 0;
  // chroma' = (c11 * cb + c12 * cr) / 2^14, cb and cr the chroma less its middle.
  std::int32_t m_cbCb = 1 << 14, m_cbCr = 0, m_crCb = 0, m_crCr = 1 << 14;
};
