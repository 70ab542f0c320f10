/*
 * Works out where each byte of an uncompressed frame goes, and which bit count and compression
 * code describe it. VideoLayoutOf starts from a zeroed SVideoLayout and branches on the subtype:
 * the three-plane kinds fill in everything and return from their own case, while the packed kinds
 * set one row width and leave the switch for shared closing lines. Width and height become size_t
 * before any arithmetic, so they must not be negative.
 */
#include "VideoLayout.h"

namespace {
// The first letter lands in the lowest byte, so I420 gives 0x30323449. Going through uint8_t keeps
// a negative char from spreading its sign bits over the other letters.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
         std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
}  // namespace

bool IsRgb(EVideoSubtype s) {
  return s == EVideoSubtype::RGB32 || s == EVideoSubtype::RGB24 || s == EVideoSubtype::RGB565 ||
         s == EVideoSubtype::RGB555;
}

const char* VideoSubtypeName(EVideoSubtype s) {
  switch (s) {
    case EVideoSubtype::I420:
      return "I420";
    case EVideoSubtype::IYUV:
      return "IYUV";
    case EVideoSubtype::YV12:
      return "YV12";
    case EVideoSubtype::YUY2:
      return "YUY2";
    case EVideoSubtype::UYVY:
      return "UYVY";
    case EVideoSubtype::RGB32:
      return "RGB32";
    case EVideoSubtype::RGB24:
      return "RGB24";
    case EVideoSubtype::RGB565:
      return "RGB565";
    case EVideoSubtype::RGB555:
      return "RGB555";
  }
  return "?";
}

SVideoLayout VideoLayoutOf(EVideoSubtype s, int width, int height) {
  SVideoLayout l;
  l.width = width;
  l.height = height;
  std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  switch (s) {
    case EVideoSubtype::I420:
    case EVideoSubtype::IYUV:
    case EVideoSubtype::YV12: {
      // Rounded up so that an odd last column or row keeps its chroma: 5x3 gives 3x2 chroma planes
      // and 15 + 2 * 6 = 27 bytes.
      std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
      l.planes = 3;
      l.rowBytes[0] = w;
      l.rowBytes[1] = l.rowBytes[2] = cw;
      l.rows[0] = height;
      l.rows[1] = l.rows[2] = static_cast<int>(ch);
      // YV12 stores V before U; FFmpeg's plane 1 is U.
      bool vFirst = s == EVideoSubtype::YV12;
      l.offset[0] = 0;
      // Only the offsets swap, not the plane numbers: a 4x2 YV12 frame has plane 2 at byte 8 and
      // plane 1 at byte 10.
      l.offset[vFirst ? 2 : 1] = w * h;
      l.offset[vFirst ? 1 : 2] = w * h + cw * ch;
      l.imageSize = w * h + 2 * cw * ch;
      l.bitCount = 12;
      l.fourCC = s == EVideoSubtype::I420   ? FourCC('I', '4', '2', '0')
                 : s == EVideoSubtype::IYUV ? FourCC('I', 'Y', 'U', 'V')
                                            : FourCC('Y', 'V', '1', '2');
      return l;
    }
    case EVideoSubtype::YUY2:
    case EVideoSubtype::UYVY:
      l.planes = 1;
      l.rowBytes[0] = 2 * w;
      l.bitCount = 16;
      l.fourCC = s == EVideoSubtype::YUY2 ? FourCC('Y', 'U', 'Y', '2') : FourCC('U', 'Y', 'V', 'Y');
      break;
    case EVideoSubtype::RGB32:
      l.planes = 1;
      l.rowBytes[0] = 4 * w;
      l.bitCount = 32;
      l.bottomUp = true;
      break;
    case EVideoSubtype::RGB24:
      l.planes = 1;
      // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
      l.rowBytes[0] = (3 * w + 3) & ~std::size_t(3);
      l.bitCount = 24;
      l.bottomUp = true;
      break;
    case EVideoSubtype::RGB565:
    case EVideoSubtype::RGB555:
      l.planes = 1;
      l.rowBytes[0] = 2 * w;
      l.bitCount = 16;
      l.bottomUp = true;
      l.fourCC = s == EVideoSubtype::RGB565 ? 3 : 0;  // 565 needs BI_BITFIELDS masks
      break;
  }
  l.rows[0] = height;
  l.imageSize = l.rowBytes[0] * h;
  return l;
}
