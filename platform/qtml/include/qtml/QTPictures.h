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
