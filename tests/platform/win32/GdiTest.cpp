// GDI memory bitmaps: DIB sections, memory contexts and selection, as the movie encoder uses
// them, and the headers and handles they refuse.
#include <gtest/gtest.h>

#include "win32/Windows.h"

namespace {

// Keeps the three colour masks directly behind the 40-byte header, which is where a BI_BITFIELDS
// bitmap is read from. The tests cast the struct to BITMAPINFO, so nothing may come between the
// two members.
struct CHeaderWithMasks {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// Leaves biSizeImage at zero, so a size found in the bitmap later was worked out during creation.
// A negative height asks for top-down rows, a positive one for bottom-up rows.
BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB) {
  return {sizeof(BITMAPINFOHEADER), width, height, 1, bits, compression, 0, 0, 0, 0, 0};
}

// Hands over a bare header with no masks behind it, so it suits BI_RGB headers only. The caller
// owns the returned handle and frees it with DeleteObject.
HBITMAP Make(const BITMAPINFOHEADER& h, void** bits = nullptr) {
  return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS, bits,
                          nullptr, 0);
}

TEST(Win32Gdi, DibSectionsHaveDwordAlignedZeroedRowsTheirOwnerWrites) {
  // Strides are rounded up to whole 4-byte units. Three pixels of 24 bits take 9 bytes and become
  // 12, three of 16 bits take 6 and become 8, and 33 pixels of 1 bit take 5 bytes and become 8.
  // Three pixels of 32 bits already fill 12.
  struct Case {
    LONG width, height;
    WORD bits;
    LONG stride;
  } cases[] = {{3, -2, 32, 12}, {3, 2, 24, 12}, {3, -5, 16, 8}, {33, 1, 1, 8}, {5, 1, 8, 8}};
  for (const Case& c : cases) {
    void* bits = nullptr;
    HBITMAP bitmap = Make(Header(c.width, c.height, c.bits), &bits);
    ASSERT_NE(bitmap, nullptr) << c.width << "x" << c.height << "x" << c.bits;
    ASSERT_NE(bits, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), INT(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride) << c.width << "x" << c.bits;
    // The BITMAP part gives the height without its sign; only the info header still tells top-down
    // from bottom-up.
    EXPECT_EQ(ds.dsBm.bmHeight, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(ds.dsBm.bmBits, bits) << "a view of the same memory";
    EXPECT_EQ(ds.dsBmih.biHeight, c.height) << "the row order is kept";
    // For the 3 x -5 case at 16 bits this is 8 * 5 = 40 bytes, padding included.
    EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(c.stride * ds.dsBm.bmHeight));
    auto* bytes = static_cast<std::uint8_t*>(bits);
    for (DWORD i = 0; i < ds.dsBmih.biSizeImage; ++i) ASSERT_EQ(bytes[i], 0);
    // Writes the very last byte, index 39 in a 40-byte image, to show that the memory reaches to
    // the end of the last padded row.
    bytes[ds.dsBmih.biSizeImage - 1] = 0xAB;
    // The size passed in selects the answer: a buffer of BITMAP size gets just that leading part,
    // and its size is returned. Its bmBits must show the byte written above, which a copy taken at
    // creation would not.
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), INT(sizeof bm));
    EXPECT_EQ(static_cast<std::uint8_t*>(bm.bmBits)[ds.dsBmih.biSizeImage - 1], 0xAB);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

TEST(Win32Gdi, BitfieldsGiveTheirMasks) {
  // Five, six and five adjacent bits, which together fill the 16-bit pixel without overlap.
  CHeaderWithMasks rgb565{Header(4, -4, 16, BI_BITFIELDS), {0xF800, 0x07E0, 0x001F}};
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&rgb565),
                                    DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), INT(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biCompression, BI_BITFIELDS);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
  EXPECT_EQ(ds.dsBitfields[2], 0x001Fu);
  EXPECT_TRUE(DeleteObject(bitmap));

  // A plain 16-bit DIB is RGB555.
  bitmap = Make(Header(4, -4, 16));
  ASSERT_EQ(GetObjectA(bitmap, sizeof ds, &ds), INT(sizeof ds));
  // 0x7C00 covers bits 10 to 14, the red field of RGB555. The masks are filled in although this
  // header carries none.
  EXPECT_EQ(ds.dsBitfields[0], 0x7C00u);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(Win32Gdi, HeadersItCannotTakeAreRefused) {
  // 0x0FE0 covers bits 5 to 11 and 0xF800 bits 11 to 15, so both claim bit 11.
  CHeaderWithMasks overlapping{Header(4, 4, 16, BI_BITFIELDS), {0xF800, 0x0FE0, 0x001F}};
  // 0x0660 has bits 5, 6, 9 and 10 set, which leaves a hole at bits 7 and 8.
  CHeaderWithMasks gapped{Header(4, 4, 16, BI_BITFIELDS), {0xF800, 0x0660, 0x001F}};
  CHeaderWithMasks zero{Header(4, 4, 32, BI_BITFIELDS), {0xFF0000, 0, 0xFF}};
  // 0xF80000 lies in bits 19 to 23, outside a 16-bit pixel.
  CHeaderWithMasks wide16{Header(4, 4, 16, BI_BITFIELDS), {0xF80000, 0x07E0, 0x001F}};
  // The masks are well formed here, so the depth of 24 bits is the sole reason for the refusal.
  CHeaderWithMasks fields24{Header(4, 4, 24, BI_BITFIELDS), {0xFF0000, 0xFF00, 0xFF}};
  BITMAPINFOHEADER planes = Header(4, 4, 32);
  planes.biPlanes = 2;
  BITMAPINFOHEADER small = Header(4, 4, 32);
  small.biSize = 12;
  struct Case {
    const char* what;
    BITMAPINFOHEADER header;
    // Points into the mask structs above, which must live until the loop ends; null marks a case
    // without masks.
    const DWORD* masks;
    // Malformed headers expect a parameter error. The 70000 x 70000 case is well formed but needs
    // 70000 * 70000 * 4 = 19,600,000,000 bytes, more than a DWORD size can express, so it expects
    // the out-of-memory code instead.
    DWORD error;
  } cases[] = {
      {"zero width", Header(0, 4, 32), nullptr, ERROR_INVALID_PARAMETER},
      {"zero height", Header(4, 0, 32), nullptr, ERROR_INVALID_PARAMETER},
      {"negative width", Header(-4, 4, 32), nullptr, ERROR_INVALID_PARAMETER},
      {"12 bits", Header(4, 4, 12), nullptr, ERROR_INVALID_PARAMETER},
      {"compressed", Header(4, 4, 8, 1), nullptr, ERROR_INVALID_PARAMETER},
      {"two planes", planes, nullptr, ERROR_INVALID_PARAMETER},
      {"short header", small, nullptr, ERROR_INVALID_PARAMETER},
      {"overlapping masks", overlapping.header, overlapping.masks, ERROR_INVALID_PARAMETER},
      {"mask with a gap", gapped.header, gapped.masks, ERROR_INVALID_PARAMETER},
      {"zero mask", zero.header, zero.masks, ERROR_INVALID_PARAMETER},
      {"mask past 16 bits", wide16.header, wide16.masks, ERROR_INVALID_PARAMETER},
      {"bitfields at 24 bits", fields24.header, fields24.masks, ERROR_INVALID_PARAMETER},
      {"70000 x 70000", Header(70000, -70000, 32), nullptr, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    CHeaderWithMasks info{c.header, {0, 0, 0}};
    if (c.masks) std::copy(c.masks, c.masks + 3, info.masks);
    // Starts as a non-null value, so the null expected below proves that a refused call clears the
    // caller's pointer.
    void* bits = reinterpret_cast<void*>(1);
    // Clears the code left by the previous case, which would otherwise satisfy the check even if
    // this call set none.
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                               &bits, nullptr, 0),
              nullptr)
        << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // This header is acceptable by itself, so the next two refusals come from the section handle and
  // from the usage value 7.
  BITMAPINFOHEADER fine = Header(4, 4, 32);
  int section = 0;
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&fine), DIB_RGB_COLORS,
                             nullptr, &section, 0),
            nullptr)
      << "no file-mapping sections";
  EXPECT_EQ(
      CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&fine), 7, nullptr, nullptr, 0),
      nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  // A picture 70000 pixels wide and one row high is only memory.
  HBITMAP wide = Make(Header(70000, -1, 32));
  // One row of 70000 pixels takes 280,000 bytes, so the width that appears in the refused case is
  // no obstacle by itself.
  EXPECT_NE(wide, nullptr);
  EXPECT_TRUE(DeleteObject(wide));
}

TEST(Win32Gdi, AMemoryContextHoldsOneBitmapAtATime) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GetMapMode(screen), MM_TEXT);
  // SetMapMode answers with the previous mode, so this call and the next both give MM_TEXT. Zero
  // is the failure answer for the unknown mode 99.
  EXPECT_EQ(SetMapMode(memory, GetMapMode(screen)), MM_TEXT);
  EXPECT_EQ(SetMapMode(memory, MM_ANISOTROPIC), MM_TEXT);
  EXPECT_EQ(GetMapMode(memory), MM_ANISOTROPIC);
  EXPECT_EQ(SetMapMode(memory, 99), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released once";
  EXPECT_EQ(DeleteDC(screen), FALSE);

  HBITMAP bitmap = Make(Header(8, -8, 32));
  // Selecting returns the bitmap that was in place before. It has to be kept, because selecting it
  // again is how the test takes its own bitmap out of the context.
  HGDIOBJ stock = SelectObject(memory, bitmap);
  ASSERT_NE(stock, nullptr) << "the context's first bitmap";
  EXPECT_EQ(GetCurrentObject(memory, OBJ_BITMAP), bitmap);
  EXPECT_FALSE(DeleteObject(bitmap)) << "selected";
  EXPECT_FALSE(DeleteObject(stock)) << "stock objects stay";
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "selected elsewhere";
  // The screen context was released above, so its handle no longer names a live context.
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr) << "not a live memory context";
  // Getting the bitmap back shows that the refused deletions and selections left it in place.
  EXPECT_EQ(SelectObject(memory, stock), bitmap);
  // The second context hands back the same stock handle as the first, so fresh contexts share one
  // stock bitmap.
  EXPECT_EQ(SelectObject(other, bitmap), stock);
  EXPECT_TRUE(DeleteDC(other)) << "deleting the context deselects its bitmap";
  // Succeeds only because deleting the other context ended the selection; the same call was
  // refused while the bitmap was selected.
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  BITMAP bm{};
  EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), 0) << "a stale handle is refused";
  EXPECT_EQ(SelectObject(memory, bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_FALSE(DeleteDC(memory));
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr) << "there are no windows";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
