#pragma once
// Turns decoded pictures into the source's output format: upright (display matrix applied),
// scaled into the output size with the display aspect kept (bars around), in the range the
// output format implies.

#include "FfUtil.h"
#include "MatrixChange.h"
#include "MediaFileProbe.h"
#include "VideoLayout.h"

#include <cstdint>
#include <span>

// The colour of a YUV output, in H.273's codes: the file's own, or by its height where it
// states none; an HD picture made smaller than 720 lines is converted to BT.601 (what
// standard-definition players assume) and named so.
struct SVideoColourOut {
  int matrix = 6;
  int primaries = 6;
  int transfer = 6;
  bool operator==(const SVideoColourOut&) const = default;
};
SVideoColourOut OutputColourOf(const SMediaFileInfo& info, int outputHeight);

struct SVideoOutput {
  EVideoSubtype subtype = EVideoSubtype::I420;
  int width = 0;  // 0: the file's display size
  int height = 0;
  SRational frameRate;  // 0/1: the file's rate
  bool fill = false;    // a given size is filled, without bars
};

class CVideoConverter {
 public:
  // `aspect` is the picture's display aspect after rotation.
  // `colour` is what a YUV output is made in (RGB keeps the source's own matrix).
  bool Open(EVideoSubtype subtype, int width, int height, SRational aspect,
            SOrientation orientation, SVideoColourOut colour = {});
  // Converts `src` into the held output picture.
  bool Convert(const AVFrame* src);
  // Copies the held picture into `dst` in the sample layout.
  bool CopyTo(std::span<std::uint8_t> dst) const;
  const SVideoLayout& Layout() const { return m_layout; }
  // The picture's rectangle inside the output (the rest is black).
  int InnerX() const { return m_innerX; }
  int InnerY() const { return m_innerY; }
  int InnerWidth() const { return m_innerW; }
  int InnerHeight() const { return m_innerH; }

 private:
  const AVFrame* Reorient(const AVFrame* src, bool& fullRange);
  // The picture through a scaler made for its format, on its slice threads.
  bool Scale(SwsContext* scaler, const AVFrame* src, AVFrame* dst) const;
  // The chroma the luma's term of a change of matrix is made of (m_wide made first).
  CMatrixChange::SChroma TermChroma(const AVFrame* src, AVPixelFormat fmt, bool full) const;

  EVideoSubtype m_subtype = EVideoSubtype::I420;
  AVPixelFormat m_outFormat = AV_PIX_FMT_NONE;
  SVideoLayout m_layout;
  SOrientation m_orientation;
  SVideoColourOut m_colour;
  int m_innerX = 0, m_innerY = 0, m_innerW = 0, m_innerH = 0;
  UFrame m_out;      // the output picture, bars painted once
  UFrame m_inner;    // the scaled picture when bars surround it (see Convert)
  UFrame m_upright;  // the decoded picture after rotation
  UFrame m_planar;   // the decoded picture as 8-bit planar YUV, before rotation
  // Where the matrix changes after the scaler: the picture scaled in 16 bits, the luma's term
  // of the chroma and that term at the luma's size (MatrixChange.h).
  UFrame m_wide;
  UFrame m_term;
  UFrame m_termScaled;
  CMatrixChange m_change;
  // A scaler is remade when its input changes (a stream may change size or format midway).
  struct SScalerKey {
    int width = 0, height = 0, format = -1;
    bool full = false;
    int colorSpace = 0;
    int outColorSpace = 0;
    bool operator==(const SScalerKey&) const = default;
  };
  SwsContext* m_scaler = nullptr;      // owned
  SwsContext* m_termScaler = nullptr;  // owned: m_termScaled's
  SScalerKey m_scalerKey;
  SwsContext* m_planarizer = nullptr;  // owned
  SScalerKey m_planarizerKey;

 public:
  CVideoConverter() = default;
  CVideoConverter(const CVideoConverter&) = delete;
  CVideoConverter& operator=(const CVideoConverter&) = delete;
  ~CVideoConverter();
};
