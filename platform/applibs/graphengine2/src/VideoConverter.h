#pragma once
// Turns decoded pictures into the source's output format: upright (display matrix applied),
// scaled into the output size with the display aspect kept (bars around), in the range the
// output format implies.

#include "FfUtil.h"
#include "MediaFileProbe.h"
#include "VideoLayout.h"

#include <cstdint>
#include <span>

struct SVideoOutput {
  EVideoSubtype subtype = EVideoSubtype::I420;
  int width = 0;   // 0: the file's display size
  int height = 0;
  SRational frameRate;  // 0/1: the file's rate
};

class CVideoConverter {
 public:
  // `aspect` is the picture's display aspect after rotation.
  bool Open(EVideoSubtype subtype, int width, int height, SRational aspect, SOrientation orientation);
  // Converts `src` into the held output picture.
  bool Convert(const AVFrame* src);
  // Copies the held picture into `dst` in the sample layout.
  bool CopyTo(std::span<std::uint8_t> dst) const;
  const SVideoLayout& Layout() const { return m_Layout; }
  // The picture's rectangle inside the output (the rest is black).
  int InnerX() const { return m_InnerX; }
  int InnerY() const { return m_InnerY; }
  int InnerWidth() const { return m_InnerW; }
  int InnerHeight() const { return m_InnerH; }

 private:
  const AVFrame* Reorient(const AVFrame* src, bool& fullRange);

  EVideoSubtype m_Subtype = EVideoSubtype::I420;
  AVPixelFormat m_OutFormat = AV_PIX_FMT_NONE;
  SVideoLayout m_Layout;
  SOrientation m_Orientation;
  int m_InnerX = 0, m_InnerY = 0, m_InnerW = 0, m_InnerH = 0;
  FfFramePtr m_Out;       // the output picture, bars painted once
  FfFramePtr m_Inner;     // the scaled picture when bars surround it (see Convert)
  FfFramePtr m_Upright;   // the decoded picture after rotation
  FfFramePtr m_Planar;    // the decoded picture as 8-bit planar YUV, before rotation
  // A scaler is remade when its input changes (a stream may change size or format midway).
  struct SScalerKey {
    int width = 0, height = 0, format = -1;
    bool full = false;
    int colorSpace = 0;
    bool operator==(const SScalerKey&) const = default;
  };
  SwsContext* m_Scaler = nullptr;  // owned
  SScalerKey m_ScalerKey;
  SwsContext* m_Planarizer = nullptr;  // owned
  SScalerKey m_PlanarizerKey;
 public:
  CVideoConverter() = default;
  CVideoConverter(const CVideoConverter&) = delete;
  CVideoConverter& operator=(const CVideoConverter&) = delete;
  ~CVideoConverter();
};
