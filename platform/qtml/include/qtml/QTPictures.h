#pragma once
// Offscreen graphics worlds and pixel maps. A GWorld made from a memory bitmap (a DIB section
// of the Win32 layer) is a view of the bitmap's own pixels: drawing into either is seen by the
// other, and nothing is copied.

#include "qtml/QTTypes.h"

struct GWorldRecord;
struct GDeviceRecord;
struct ColorTable;
using GWorldPtr = GWorldRecord*;
using CGrafPtr = GWorldPtr;
using GDHandle = GDeviceRecord**;
using CTabHandle = ColorTable**;
using GWorldFlags = std::uint32_t;
using QDErr = OSErr;

// Pixel formats a GWorld takes from a DIB section (a DIB's rows are little-endian words).
constexpr OSType k32BGRAPixelFormat = QTFourCC("BGRA");  // 32-bit, blue byte first
constexpr OSType k24BGRPixelFormat = QTFourCC("24BG");   // 24-bit, blue byte first
constexpr OSType k16LE555PixelFormat = QTFourCC("L555");
constexpr OSType k16LE565PixelFormat = QTFourCC("L565");

// Planar Y'CbCr 4:2:0, 8 bits: a luma plane of rows of w bytes, then Cb and Cr planes of
// (w + 1) / 2 by (h + 1) / 2 bytes, each plane's rows packed. 'y420' is in video range,
// 'f420' in full range. Such an image's depth is 12.
constexpr OSType kYUV420PixelFormat = QTFourCC("y420");
constexpr OSType kYUV420FullRangePixelFormat = QTFourCC("f420");
constexpr std::int16_t kYUV420Depth = 12;

constexpr bool IsYUV420PixelFormat(OSType format) {
  return format == kYUV420PixelFormat || format == kYUV420FullRangePixelFormat;
}
constexpr std::int64_t YUV420Size(std::int64_t width, std::int64_t height) {
  return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

// What a YUV image's numbers mean, as an image description's 'colr' extension of kind 'nclc'
// holds it: primaries, transfer function and matrix, in ITU-T H.273's codes, each a
// big-endian 16-bit number after the kind.
constexpr OSType kColourExtension = QTFourCC("colr");
constexpr OSType kColourParameters = QTFourCC("nclc");
struct SQTColour {
  std::uint16_t primaries = 2;  // 2: unstated
  std::uint16_t transfer = 2;
  std::uint16_t matrix = 2;
  bool operator==(const SQTColour&) const = default;
};

// What a planar pixel map's base address points to: each plane's offset from this record and
// its row size, big-endian, as QuickTime lays out planar pixel maps; the planes follow.
struct PlanarComponentInfo {
  std::int32_t offset;
  std::uint32_t rowBytes;
};
struct PlanarPixmapInfoYUV420 {
  PlanarComponentInfo componentInfoY;
  PlanarComponentInfo componentInfoCb;
  PlanarComponentInfo componentInfoCr;
};
static_assert(sizeof(PlanarPixmapInfoYUV420) == 24);

constexpr OSErr cDepthErr = -157;  // a pixel depth or row layout a GWorld cannot view

struct PixMap {
  Ptr baseAddr;           // the top row's first pixel
  std::int16_t rowBytes;  // the row size when below 0x4000, with the pixel-map flag 0x8000
  Rect bounds;
  std::int16_t pmVersion;
  std::int16_t packType;
  std::int32_t packSize;
  Fixed hRes;
  Fixed vRes;
  std::int16_t pixelType;  // 16: direct colour
  std::int16_t pixelSize;  // bits per pixel
  std::int16_t cmpCount;
  std::int16_t cmpSize;
  OSType pixelFormat;
  CTabHandle pmTable;
  void* pmExt;
};
using PixMapPtr = PixMap*;
using PixMapHandle = PixMap**;

// QTGetPixMapHandleRowBytes answers the full 32-bit row size, also for rows too wide for
// QuickDraw's 14-bit field.
constexpr std::int16_t kPixMapRowBytesFlag = std::int16_t(0x8000);
