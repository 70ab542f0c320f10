#pragma once
// GWorlds over DIB sections. A GWorld holds no pixels of its own: its pixel map points into
// the DIB section, so what the bitmap's owner writes is what a compressor reads. The library
// knows every live GWorld and pixel map, so a foreign pointer is refused, and a bitmap deleted
// under its GWorld makes the pixel map unreadable rather than dangling.

#include "qtml/QTPictures.h"

namespace qtml {

// What a live pixel map shows: its top row, the byte distance between rows, the size in
// pixels and the pixel format; for planar 4:2:0, the luma plane as the rows and the two
// chroma planes beside it.
struct CPixelView {
  std::uint8_t* base = nullptr;
  std::int32_t rowBytes = 0;
  std::uint8_t* chroma[2] = {};  // Cb, Cr
  std::int32_t chromaRowBytes = 0;
  std::uint8_t* address = nullptr;  // the base address: for planar, the planar record
  std::int32_t width = 0;
  std::int32_t height = 0;
  OSType pixelFormat = 0;
  std::int32_t bytesPerPixel = 0;
};

// False for a pixel map that is not a live GWorld's or whose bitmap is gone.
bool ViewPixMap(PixMapHandle pm, CPixelView& view);

QDErr NewGWorldOverBitmap(GWorldPtr* world, void* bitmap, void* dc);
// A GWorld with pixels of its own: planar 4:2:0 ('y420', 'f420') only; cDepthErr for
// another format, paramErr for bounds with no pixels or beyond 16 bits.
QDErr NewGWorldOfFormat(GWorldPtr* world, OSType pixelFormat, const Rect* bounds);
PixMapHandle PixMapOf(GWorldPtr world);
void DisposeGWorldRecord(GWorldPtr world);
void SetCurrentGWorld(CGrafPtr port, GDHandle device);
void CurrentGWorld(CGrafPtr* port, GDHandle* device);

}  // namespace qtml
