#pragma once
// GDI memory bitmaps: DIB sections, memory device contexts and the screen's context, with no
// display behind them. A DIB section's pixels are plain memory that its creator writes and
// other layers view; GDI objects have a handle table of their own, so a stale or foreign
// handle is refused, not followed.

#include <cstddef>

#include "win32/WinTypes.h"

using HGDIOBJ = void*;

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// Mapping modes.
inline constexpr INT MM_TEXT = 1;
inline constexpr INT MM_ANISOTROPIC = 8;

// GetCurrentObject kinds.
inline constexpr UINT OBJ_BITMAP = 7;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_BITMAP = 1402;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// With BI_BITFIELDS the three colour masks (red, green, blue) follow the header where the
// colour table would begin.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

// A DIB section of 1, 4, 8, 16, 24 or 32 bits per pixel (BI_BITFIELDS: 16 or 32), zero-filled,
// rows DWORD-aligned. The device context is not needed; a file-mapping section is not
// supported. Null (with the last error set) for a header it cannot take.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                         HANDLE hSection, DWORD offset);

// The screen's context for a null window (there are no windows here); release it with
// ReleaseDC.
HDC GetDC(HWND hWnd);
INT ReleaseDC(HWND hWnd, HDC hdc);
// A memory context holding a 1x1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
INT GetMapMode(HDC hdc);
INT SetMapMode(HDC hdc, INT mode);
// Selects a bitmap into a memory context and answers the one it replaces; a bitmap is
// selected into at most one context. Null on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// Frees a bitmap; refused (FALSE) while it is selected into a context.
BOOL DeleteObject(HGDIOBJ object);
// Fills a BITMAP or, given room for one, a DIBSECTION; answers the bytes written (the size
// needed when the buffer is null), 0 for an invalid handle.
INT GetObjectA(HGDIOBJ object, INT size, LPVOID buffer);
