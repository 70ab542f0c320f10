#pragma once
// The codec table's pixel formats as FFmpeg names them.

#include "qtml/QTCodecTable.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qtml {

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
