#pragma once
// The codec table's pixel formats as FFmpeg names them.

#include "qtml/QTCodecTable.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstddef>

namespace qtml {

// RGB is read and made with chroma at full width: the scaler's half-width chroma readers take
// a pixel past the end of an odd row (for the last row, past the picture's last byte), and a
// picture made for an RGB codec keeps its colours' edges.
constexpr int kRgbScalerFlags =
    SWS_BICUBIC | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
// What the scaler's wide loads may read past a 24-bit picture's last byte.
constexpr std::size_t kScalerSlack = 64;

constexpr AVPixelFormat PixelFormatOf(EQTCodecPixels pixels) {
  switch (pixels) {
    case EQTCodecPixels::rgb24:
      return AV_PIX_FMT_RGB24;
    case EQTCodecPixels::rgb555:
      return AV_PIX_FMT_RGB555;
    case EQTCodecPixels::yuv420p:
      return AV_PIX_FMT_YUV420P;
    case EQTCodecPixels::yuvj420p:
      return AV_PIX_FMT_YUVJ420P;
    case EQTCodecPixels::yuv410p:
      return AV_PIX_FMT_YUV410P;
  }
  return AV_PIX_FMT_NONE;
}

}  // namespace qtml
