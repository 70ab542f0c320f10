// GWorlds over memory bitmaps, as the library exports them.

#include "qtml/QuickTime.h"

extern "C" {

QDErr NewGWorldFromHBITMAP(GWorldPtr* offscreenGWorld, CTabHandle, GDHandle, GWorldFlags, void*,
                           void*) {
  if (offscreenGWorld) *offscreenGWorld = nullptr;
  return featureUnsupported;
}

PixMapHandle GetGWorldPixMap(GWorldPtr) { return nullptr; }

Boolean LockPixels(PixMapHandle) { return 0; }

void UnlockPixels(PixMapHandle) {}

Ptr GetPixBaseAddr(PixMapHandle) { return nullptr; }

std::int32_t QTGetPixMapHandleRowBytes(PixMapHandle) { return 0; }

void SetGWorld(CGrafPtr, GDHandle) {}

void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
  if (port) *port = nullptr;
  if (gdh) *gdh = nullptr;
}

void DisposeGWorld(GWorldPtr) {}

void MacSetRect(Rect* r, std::int16_t left, std::int16_t top, std::int16_t right,
                std::int16_t bottom) {
  if (r) *r = {top, left, bottom, right};
}

}  // extern "C"
