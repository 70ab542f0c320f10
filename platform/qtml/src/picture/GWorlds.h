#pragma once
// GWorlds over DIB sections. A GWorld holds no pixels of its own: its pixel map points into
// the DIB section, so what the bitmap's owner writes is what a compressor reads. The library
// knows every live GWorld and pixel map, so a foreign pointer is refused, and a bitmap deleted
// under its GWorld makes the pixel map unreadable rather than dangling.

#include "qtml/QTPictures.h"

namespace qtml {

// What a live pixel map shows: its top row, the byte distance between rows, the size in
// pixels and the pixel format.
struct CPixelView {
  std::uint8_t* base = nullptr;
  std::int32_t rowBytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  OSType pixelFormat = 0;
  std::int32_t bytesPerPixel = 0;
};

// False for a pixel map that is not a live GWorld's or whose bitmap is gone.
bool ViewPixMap(PixMapHandle pm, CPixelView& view);

QDErr NewGWorldOverBitmap(GWorldPtr* world, void* bitmap, void* dc);
PixMapHandle PixMapOf(GWorldPtr world);
void DisposeGWorldRecord(GWorldPtr world);
void SetCurrentGWorld(CGrafPtr port, GDHandle device);
void CurrentGWorld(CGrafPtr* port, GDHandle* device);

}  // namespace qtml
