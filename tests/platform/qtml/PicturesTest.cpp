// GWorlds over DIB sections, as the movie encoder makes them: a view of the bitmap's pixels,
// the pixel format taken from the DIB's depth and masks, and what cannot be viewed refused.

#include "qtml/QuickTime.h"
#include "win32/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// BITMAPINFO has room for one colour entry, but BI_BITFIELDS needs three masks right behind the
// header. This layout supplies them and can be passed as a BITMAPINFO pointer.
struct CInfo {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// A negative height asks for top-down rows, the order a GWorld can view. At most three masks may
// be given, as they are copied into a fixed array.
CInfo Info(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB,
           std::initializer_list<DWORD> masks = {}) {
  CInfo info{{sizeof(BITMAPINFOHEADER), width, height, 1, bits, compression, 0, 0, 0, 0, 0},
             {0, 0, 0}};
  std::copy(masks.begin(), masks.end(), info.masks);
  return info;
}

// A DIB section selected into a memory context, as the encoder's picture holds it.
struct CPicture {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  void* bits = nullptr;

  // A failed CreateDIBSection leaves the bitmap null and skips the selection, so callers can test
  // the bitmap member. The object selected before is kept for the destructor.
  explicit CPicture(const CInfo& info) {
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    SetMapMode(dc, GetMapMode(screen));
    ReleaseDC(nullptr, screen);
    if (bitmap) previous = SelectObject(dc, bitmap);
  }
  // A bitmap cannot be deleted while it is selected into a context, so the old object goes back
  // first. The pixels go with the bitmap, so a GWorld over them should be disposed of before the
  // picture ends.
  ~CPicture() {
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
  }
};

// Follows one GWorld from creation over a DIB section, through reads and writes in both
// directions, to its disposal and the use of stale handles.
TEST(QtmlPictures, AGWorldIsAViewOfTheDibSectionsPixels) {
  CPicture picture(Info(5, -3, 32));
  ASSERT_NE(picture.bitmap, nullptr);
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, picture.bitmap, picture.dc), noErr);
  PixMapHandle pm = GetGWorldPixMap(world);
  ASSERT_NE(pm, nullptr);
  ASSERT_TRUE(LockPixels(pm));
  SetGWorld(world, nullptr);
  CGrafPtr port = nullptr;
  // A dummy value, so that the null check below proves GetGWorld wrote the device.
  GDHandle device = reinterpret_cast<GDHandle>(1);
  GetGWorld(&port, &device);
  EXPECT_EQ(port, world);
  EXPECT_EQ(device, nullptr);

  EXPECT_EQ((**pm).baseAddr, picture.bits) << "no copy";
  EXPECT_EQ(GetPixBaseAddr(pm), picture.bits);
  // Five pixels of four bytes; 20 is already a multiple of four, so the row has no padding.
  EXPECT_EQ(QTGetPixMapHandleRowBytes(pm), 20);
  // The top bits of rowBytes hold flags, so they are masked off to get the length. The next line
  // checks that the pixel map flag is among them.
  EXPECT_EQ((**pm).rowBytes & 0x3FFF, 20);
  EXPECT_NE((**pm).rowBytes & kPixMapRowBytesFlag, 0);
  EXPECT_EQ((**pm).bounds.right, 5);
  // The height is positive here although the DIB was made with -3.
  EXPECT_EQ((**pm).bounds.bottom, 3);
  EXPECT_EQ((**pm).pixelSize, 32);
  EXPECT_EQ((**pm).pixelFormat, k32BGRAPixelFormat);
  // What the bitmap's owner writes is what the pixel map shows, both ways.
  static_cast<std::uint8_t*>(picture.bits)[20 * 2 + 4 * 4] = 0x5A;
  // Offset 20 * 2 + 4 * 4 = 56 is the first byte of the last pixel: row 2, column 4.
  EXPECT_EQ(std::uint8_t((**pm).baseAddr[20 * 2 + 4 * 4]), 0x5A);
  (**pm).baseAddr[1] = 0x33;
  EXPECT_EQ(static_cast<std::uint8_t*>(picture.bits)[1], 0x33);

  UnlockPixels(pm);
  Rect r{};
  MacSetRect(&r, 0, 0, 5, 3);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(r.bottom, 3);

  // The world is still the current one at this point, so disposing of it must also clear the
  // current port.
  DisposeGWorld(world);
  GetGWorld(&port, nullptr);
  EXPECT_EQ(port, nullptr) << "the disposed world is no longer current";
  // The stale world and its pixel map must be recognised as gone instead of being followed.
  EXPECT_EQ(GetGWorldPixMap(world), nullptr);
  EXPECT_FALSE(LockPixels(pm));
  DisposeGWorld(world);  // twice: nothing happens
}

TEST(QtmlPictures, ThePixelFormatComesFromTheDepthAndTheMasks) {
  // cmpSize is the bits per colour component. It is 5 for RGB565 too, although green has 6 bits
  // there.
  struct Case {
    const char* what;
    CInfo info;
    OSType format;
    std::int16_t cmpSize;
  } cases[] = {
      {"32-bit", Info(4, -2, 32), k32BGRAPixelFormat, 8},
      {"32-bit fields", Info(4, -2, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}), k32BGRAPixelFormat,
       8},
      {"24-bit", Info(4, -2, 24), k24BGRPixelFormat, 8},
      {"16-bit", Info(4, -2, 16), k16LE555PixelFormat, 5},
      {"RGB565", Info(3, -2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}), k16LE565PixelFormat, 5},
  };
  for (const Case& c : cases) {
    CPicture picture(c.info);
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, picture.bitmap, picture.dc), noErr)
        << c.what;
    PixMapHandle pm = GetGWorldPixMap(world);
    EXPECT_EQ((**pm).pixelFormat, c.format) << c.what;
    EXPECT_EQ((**pm).cmpSize, c.cmpSize) << c.what;
    // The pixel size is the DIB's own bit count, so it is 16 for both 555 and 565.
    EXPECT_EQ((**pm).pixelSize, c.info.header.biBitCount) << c.what;
    // Done inside the loop because the picture, and with it the pixels, ends with each round.
    DisposeGWorld(world);
  }
}

// First come bitmaps that exist but have an unsuitable layout, then arguments that do not belong
// together or are no such object at all.
TEST(QtmlPictures, WhatAGWorldCannotViewIsRefused) {
  // Layout and size problems give paramErr, unsupported pixel formats cDepthErr. A width of 70000
  // does not fit the 16-bit coordinates of the bounds, and the last masks listed for 32 bits have
  // red and blue exchanged.
  struct Case {
    const char* what;
    CInfo info;
    OSErr err;
  } cases[] = {
      {"bottom-up rows", Info(4, 2, 32), paramErr},
      {"8-bit", Info(4, -2, 8), cDepthErr},
      {"other 16-bit masks", Info(4, -2, 16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00F0}), cDepthErr},
      {"32-bit RGB order", Info(4, -2, 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}), cDepthErr},
      {"70000 wide", Info(70000, -1, 32), paramErr},
  };
  for (const Case& c : cases) {
    CPicture picture(c.info);
    // Makes sure that the refusal below concerns the layout and not a missing bitmap.
    ASSERT_NE(picture.bitmap, nullptr) << c.what;
    // Starts non-null, so the null check shows that a failed call clears the result.
    GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
    EXPECT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, picture.bitmap, picture.dc), c.err)
        << c.what;
    EXPECT_EQ(world, nullptr) << c.what;
  }

  CPicture picture(Info(4, -4, 32));
  CPicture other(Info(4, -4, 32));
  GWorldPtr world = nullptr;
  // Both pictures are valid and alike, so the mismatch between bitmap and context is the one thing
  // wrong.
  EXPECT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, picture.bitmap, other.dc), paramErr)
      << "a context holding another bitmap";
  EXPECT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, nullptr, picture.dc), paramErr);
  EXPECT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, picture.dc, nullptr), paramErr)
      << "a context is no bitmap";
  EXPECT_EQ(NewGWorldFromHBITMAP(nullptr, nullptr, nullptr, 0, picture.bitmap, picture.dc),
            paramErr);
  EXPECT_EQ(GetGWorldPixMap(reinterpret_cast<GWorldPtr>(&world)), nullptr) << "not a GWorld";
  // Has the shape of a pixel map handle but belongs to no GWorld, so locking must fail and the row
  // length must be 0.
  PixMap foreign{};
  PixMap* master = &foreign;
  EXPECT_FALSE(LockPixels(&master));
  EXPECT_EQ(QTGetPixMapHandleRowBytes(&master), 0);
}

TEST(QtmlPictures, ABitmapDeletedUnderItsGWorldIsNoLongerReadable) {
  BITMAPINFOHEADER h{sizeof h, 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                    nullptr, nullptr, 0);
  GWorldPtr world = nullptr;
  // The context is optional: with null, the bitmap is taken alone.
  ASSERT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, bitmap, nullptr), noErr);
  PixMapHandle pm = GetGWorldPixMap(world);
  EXPECT_TRUE(LockPixels(pm));
  ASSERT_TRUE(DeleteObject(bitmap));
  // The pixel map handle outlives the bitmap, so a lock that worked before must now fail and the
  // base address must be null. Callers therefore have to check the result of each lock.
  EXPECT_FALSE(LockPixels(pm));
  EXPECT_EQ(GetPixBaseAddr(pm), nullptr);
  // The GWorld itself still has to be disposed of after its bitmap is gone.
  DisposeGWorld(world);
}

}  // namespace
