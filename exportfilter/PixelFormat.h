#pragma once
// Pixel format codes: how the filter names a video sample format to the engines.
// 100-107 are the RGB family (rows may arrive bottom-up); 200-210 the YUV FourCC kinds,
// always top-down; 0 is anything else.

#include <cstdint>

#include "win32/WinTypes.h"

inline constexpr INT kPixelFormatNone = 0;
inline constexpr INT kPixelFormatRGB8 = 100;
inline constexpr INT kPixelFormatRGB555 = 101;
inline constexpr INT kPixelFormatRGB565 = 102;
inline constexpr INT kPixelFormatRGB24 = 103;
inline constexpr INT kPixelFormatRGB32NoSubtype = 104;  // never produced by the filter
inline constexpr INT kPixelFormatARGB32 = 106;
inline constexpr INT kPixelFormatRGB32 = 107;
inline constexpr INT kPixelFormatAYUV = 200;
inline constexpr INT kPixelFormatUYVY = 201;
inline constexpr INT kPixelFormatY411 = 202;
inline constexpr INT kPixelFormatY211 = 203;
inline constexpr INT kPixelFormatYUY2 = 204;
inline constexpr INT kPixelFormatYVYU = 205;
inline constexpr INT kPixelFormatIF09 = 206;
inline constexpr INT kPixelFormatIYUVNoSubtype = 207;  // never produced by the filter
inline constexpr INT kPixelFormatYV12 = 208;
inline constexpr INT kPixelFormatYVU9 = 209;
inline constexpr INT kPixelFormatIYUV = 210;  // I420 as well

constexpr bool IsRGBPixelFormat(INT code) { return code >= 100 && code <= 107; }

// Planar 4:2:0: a luma plane of rows of w bytes, then two chroma planes of (w + 1) / 2 by
// (h + 1) / 2 bytes (U then V, V then U for YV12).
constexpr bool IsPlanar420PixelFormat(INT code) {
  return code == kPixelFormatIYUV || code == kPixelFormatIYUVNoSubtype || code == kPixelFormatYV12;
}

// Bytes per pixel of the packed kinds: 1, 2, 3 for the small RGB kinds, else 4.
constexpr INT BytesPerPixel(INT code) {
  switch (code) {
    case kPixelFormatRGB8:
      return 1;
    case kPixelFormatRGB555:
    case kPixelFormatRGB565:
      return 2;
    case kPixelFormatRGB24:
      return 3;
    default:
      return 4;
  }
}

// Bits per pixel as an image's depth: 12 for planar 4:2:0, else 8 per byte.
constexpr INT ImageDepth(INT code) {
  return IsPlanar420PixelFormat(code) ? 12 : 8 * BytesPerPixel(code);
}

// Bytes of one row of `width` pixels (of the luma plane, for planar 4:2:0). RGB24 rows are
// padded to four bytes; the packed YUV kinds listed count two bytes a pixel; unknown kinds
// count four. Computed in 32 bits: a row of a wide frame does not fit 16 bits.
constexpr std::int32_t RowSizeFor(INT code, WORD width) {
  const std::int32_t w = width;
  if (IsPlanar420PixelFormat(code)) return w;
  switch (code) {
    case kPixelFormatRGB8:
      return w;
    case kPixelFormatRGB555:
    case kPixelFormatRGB565:
      return 2 * w;
    case kPixelFormatRGB24:
      return (3 * w + 3) & ~std::int32_t{3};
    case kPixelFormatUYVY:
    case kPixelFormatYUY2:
    case kPixelFormatYVYU:
      return 2 * w;
    default:
      return 4 * w;
  }
}

// Bytes of a whole frame: its rows, and the chroma planes of planar 4:2:0.
constexpr std::int64_t FrameSizeFor(INT code, WORD width, WORD height) {
  const std::int64_t luma = std::int64_t(RowSizeFor(code, width)) * height;
  if (!IsPlanar420PixelFormat(code)) return luma;
  return luma + 2 * ((std::int64_t(width) + 1) / 2) * ((std::int64_t(height) + 1) / 2);
}
