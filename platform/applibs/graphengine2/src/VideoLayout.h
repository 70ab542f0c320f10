#pragma once
// The uncompressed video formats the media source offers, and how a frame of each lies in a
// sample buffer: planes packed without padding, RGB rows bottom-up as Windows decoders give them.

#include <cstddef>
#include <cstdint>

enum class EVideoSubtype { I420, IYUV, YV12, YUY2, UYVY, RGB32, RGB24, RGB565, RGB555 };

inline constexpr EVideoSubtype kVideoSubtypeOrder[] = {
    EVideoSubtype::I420,  EVideoSubtype::IYUV,   EVideoSubtype::YV12,
    EVideoSubtype::YUY2,  EVideoSubtype::UYVY,   EVideoSubtype::RGB32,
    EVideoSubtype::RGB24, EVideoSubtype::RGB565, EVideoSubtype::RGB555};

struct SVideoLayout {
  int width = 0;
  int height = 0;
  int planes = 0;
  std::size_t offset[3] = {};    // byte offset of each plane, in the order FFmpeg numbers them
  std::size_t rowBytes[3] = {};  // bytes per row in the buffer
  int rows[3] = {};
  std::size_t imageSize = 0;
  bool bottomUp = false;     // last row first (RGB)
  int bitCount = 0;          // biBitCount
  std::uint32_t fourCC = 0;  // biCompression: 0 (BI_RGB), 3 (BI_BITFIELDS) or the FourCC
};

SVideoLayout VideoLayoutOf(EVideoSubtype subtype, int width, int height);
bool IsRgb(EVideoSubtype subtype);
const char* VideoSubtypeName(EVideoSubtype subtype);
