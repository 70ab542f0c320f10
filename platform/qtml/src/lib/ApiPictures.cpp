// GWorlds over memory bitmaps, as the library exports them.

#include "picture/GWorlds.h"
#include "qtml/QuickTime.h"

extern "C" {

// The color table, graphics device and flags are ignored; only the bitmap and its device context
// reach the library.
QDErr NewGWorldFromHBITMAP(GWorldPtr* offscreenGWorld, CTabHandle, GDHandle, GWorldFlags,
                           void* newHBITMAP, void* newHDC) {
  return qtml::NewGWorldOverBitmap(offscreenGWorld, newHBITMAP, newHDC);
}

QDErr QTNewGWorld(GWorldPtr* offscreenGWorld, OSType pixelFormat, const Rect* boundsRect,
                  CTabHandle, GDHandle, GWorldFlags) {
  return qtml::NewGWorldOfFormat(offscreenGWorld, pixelFormat, boundsRect);
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) { return qtml::PixMapOf(offscreenGWorld); }

// Locks nothing and keeps no count. The answer only tells whether a pixel view can be taken of
// this pixmap.
Boolean LockPixels(PixMapHandle pm) {
  qtml::CPixelView view;
  return qtml::ViewPixMap(pm, view) ? 1 : 0;
}

// The pixels belong to the DIB section and never move.
void UnlockPixels(PixMapHandle) {}

// Null when no view can be taken, the same case in which LockPixels answers 0.
Ptr GetPixBaseAddr(PixMapHandle pm) {
  qtml::CPixelView view;
  return qtml::ViewPixMap(pm, view) ? reinterpret_cast<Ptr>(view.address) : nullptr;
}

std::int32_t QTGetPixMapHandleRowBytes(PixMapHandle pm) {
  qtml::CPixelView view;
  return qtml::ViewPixMap(pm, view) ? view.rowBytes : 0;
}

void SetGWorld(CGrafPtr port, GDHandle gdh) { qtml::SetCurrentGWorld(port, gdh); }

void GetGWorld(CGrafPtr* port, GDHandle* gdh) { qtml::CurrentGWorld(port, gdh); }

void DisposeGWorld(GWorldPtr offscreenGWorld) { qtml::DisposeGWorldRecord(offscreenGWorld); }

void MacSetRect(Rect* r, std::int16_t left, std::int16_t top, std::int16_t right,
                std::int16_t bottom) {
  // Rect starts with top while the arguments start with left: (10, 20, 110, 70) is stored as top
  // 20, left 10, bottom 70, right 110.
  if (r) *r = {top, left, bottom, right};
}

}  // extern "C"
