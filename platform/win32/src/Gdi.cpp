/*
 * Keeps bitmaps and device contexts in one mutex-guarded table, addressed by handle values that
 * are keys and not pointers. Nothing is drawn here: the code stores bitmap headers and pixel
 * memory, the bitmap selected into each memory context, and the mapping mode. A bitmap is made by
 * CreateDIBSection and selected by SelectObject, which returns the previous one; it has to be
 * deselected, or its context freed, before DeleteObject accepts it. Callers reach the pixels
 * directly through the returned pointer, outside the lock.
 */
#include "win32/Gdi.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win32/LastError.h"

namespace {

// The pixels come from calloc, so unique_ptr has to release them with free instead of delete.
struct CFreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// One struct serves both kinds. Find compares the kind, so a bitmap handle cannot pass for a
// context or the reverse.
struct CGdiObject {
  enum class EKind { bitmap, dc } kind;
  // Bitmap.
  BITMAPINFOHEADER header{};
  DWORD masks[3] = {0, 0, 0};
  LONG stride = 0;
  std::unique_ptr<std::uint8_t, CFreeDeleter> pixels;
  // Back link to the context that holds this bitmap, kept in step with that context's bitmap
  // field. It stays null for the stock bitmap, which several contexts may hold at once.
  HDC selectedInto = nullptr;
  bool stock = false;
  // Device context.
  bool memory = false;
  INT mapMode = MM_TEXT;
  HGDIOBJ bitmap = nullptr;
};

struct CGdiTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::unique_ptr<CGdiObject>> objects;
  // Values of their own, never reused and far from kernel handles.
  std::uintptr_t next = 1;
  HGDIOBJ stockBitmap = nullptr;
};

constexpr std::uintptr_t kGdiBase = std::uintptr_t(0x6D) << 40;

CGdiTable& Table() {
  static CGdiTable* table = new CGdiTable;  // outlives threads still running at exit
  return *table;
}

// Both called with the table's lock held.
HGDIOBJ Insert(CGdiTable& table, std::unique_ptr<CGdiObject> object) {
  // The counter starts at 1, so the first handle is kGdiBase + 4 and none is null.
  std::uintptr_t key = kGdiBase + table.next++ * 4;
  table.objects.emplace(key, std::move(object));
  return reinterpret_cast<HGDIOBJ>(key);
}

// The pointer is good only while the lock is held, since another thread may delete the object
// afterwards. A null handle finds nothing.
CGdiObject* Find(CGdiTable& table, HGDIOBJ handle, CGdiObject::EKind kind) {
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end() || it->second->kind != kind) return nullptr;
  return it->second.get();
}

// Made on first use, with the lock held. This 1x1 monochrome bitmap has no pixel memory; it gives
// a new memory context something for SelectObject to hand back.
HGDIOBJ StockBitmap(CGdiTable& table) {
  if (!table.stockBitmap) {
    auto stock = std::make_unique<CGdiObject>();
    stock->kind = CGdiObject::EKind::bitmap;
    stock->header = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    stock->stride = 2;
    stock->stock = true;
    table.stockBitmap = Insert(table, std::move(stock));
  }
  return table.stockBitmap;
}

// Takes the lock itself, so the caller must not hold it: the mutex is not recursive.
HDC NewDC(bool memory) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto dc = std::make_unique<CGdiObject>();
  dc->kind = CGdiObject::EKind::dc;
  dc->memory = memory;
  if (memory) dc->bitmap = StockBitmap(table);
  return Insert(table, std::move(dc));
}

BOOL FreeDC(HDC hdc, bool memory) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* dc = Find(table, hdc, CGdiObject::EKind::dc);
  // The kinds must match: ReleaseDC frees screen contexts and DeleteDC memory ones.
  if (!dc || dc->memory != memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The selected bitmap stays valid, no longer selected.
  if (CGdiObject* bitmap = Find(table, dc->bitmap, CGdiObject::EKind::bitmap))
    bitmap->selectedInto = nullptr;
  table.objects.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return TRUE;
}

// Masks must be non-zero and must not overlap; all collects the bits already taken.
bool ValidMasks(WORD bits, const DWORD (&masks)[3]) {
  DWORD all = 0;
  for (DWORD m : masks) {
    if (m == 0 || (all & m) != 0) return false;
    // Each mask one run of set bits, within the pixel.
    DWORD low = m & (~m + 1);
    // Adding the lowest set bit carries through an unbroken run and clears it. 0x7C00 + 0x0400 =
    // 0x8000 shares no bit with the mask, so it passes; 0x5 + 0x1 = 0x6 still shares 0x4, so the
    // gap is found.
    if (((m + low) & m) != 0) return false;
    if (bits == 16 && m > 0xFFFF) return false;
    all |= m;
  }
  return true;
}

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD) {
  // Cleared first, so a failed call leaves null here instead of an old address.
  if (ppvBits) *ppvBits = nullptr;
  if (!pbmi || hSection || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = pbmi->bmiHeader;
  WORD bits = h.biBitCount;
  bool knownBits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  bool fields = h.biCompression == BI_BITFIELDS;
  // The lowest LONG is refused as a height because its negation does not fit in a LONG, and
  // GetObjectA negates negative heights.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == std::numeric_limits<LONG>::min() || h.biPlanes != 1 || !knownBits ||
      (h.biCompression != BI_RGB && !fields) || (fields && bits != 16 && bits != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<CGdiObject>();
  bitmap->kind = CGdiObject::EKind::bitmap;
  if (fields) {
    // Right after the 40-byte header: where the colour table would begin, or the mask
    // fields of a longer header.
    std::memcpy(bitmap->masks, reinterpret_cast<const std::uint8_t*>(pbmi) + sizeof(h),
                sizeof bitmap->masks);
    if (!ValidMasks(bits, bitmap->masks)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  } else if (bits == 16) {
    bitmap->masks[0] = 0x7C00, bitmap->masks[1] = 0x03E0, bitmap->masks[2] = 0x001F;
  } else if (bits == 24 || bits == 32) {
    bitmap->masks[0] = 0xFF0000, bitmap->masks[1] = 0xFF00, bitmap->masks[2] = 0xFF;
  }
  // Rows are padded to whole 32-bit units. Three pixels of 24 bits are 72 bits: (72 + 31) / 32 = 3
  // units, so 12 bytes.
  std::uint64_t stride = ((std::uint64_t(h.biWidth) * bits + 31) / 32) * 4;
  // A negative height marks a top-down bitmap; only its size counts for memory.
  std::uint64_t rows = h.biHeight < 0 ? std::uint64_t(-std::int64_t(h.biHeight)) : h.biHeight;
  std::uint64_t total = stride * rows;
  // The stride is below 2^33 and the rows below 2^31, so the 64-bit product cannot wrap before
  // this test. Passing it also means the stride fits in a LONG.
  if (stride > 0x7FFFFFFF || total > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->pixels.reset(static_cast<std::uint8_t*>(std::calloc(size_t(total), 1)));
  if (!bitmap->pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->header = h;
  // A caller's longer header is stored only up to the basic fields, so the size is set to match.
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap->header.biSizeImage = DWORD(total);
  bitmap->stride = LONG(stride);
  // Taken before the move below. Moving the owner leaves the memory in place, so the address holds
  // until DeleteObject.
  void* pixels = bitmap->pixels.get();
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  HGDIOBJ handle = Insert(table, std::move(bitmap));
  if (ppvBits) *ppvBits = pixels;
  return handle;
}

HDC GetDC(HWND hWnd) {
  if (hWnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewDC(false);
}

INT ReleaseDC(HWND, HDC hdc) { return FreeDC(hdc, false) ? 1 : 0; }

HDC CreateCompatibleDC(HDC hdc) {
  if (hdc) {
    CGdiTable& table = Table();
    // This lock ends with the block, before NewDC locks the same mutex.
    std::lock_guard lock(table.mutex);
    if (!Find(table, hdc, CGdiObject::EKind::dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  return NewDC(true);
}

BOOL DeleteDC(HDC hdc) { return FreeDC(hdc, true); }

INT GetMapMode(HDC hdc) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* dc = Find(table, hdc, CGdiObject::EKind::dc);
  return dc ? dc->mapMode : 0;
}

// Returns the mode being replaced. Zero can only mean failure, since accepted modes start at
// MM_TEXT.
INT SetMapMode(HDC hdc, INT mode) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* dc = Find(table, hdc, CGdiObject::EKind::dc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  INT previous = dc->mapMode;
  dc->mapMode = mode;
  return previous;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* dc = Find(table, hdc, CGdiObject::EKind::dc);
  CGdiObject* bitmap = Find(table, object, CGdiObject::EKind::bitmap);
  if (!dc || !bitmap || !dc->memory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Already selected here: answered before the next test, which would refuse it as in use.
  if (dc->bitmap == object) return object;
  // A bitmap may be in one context at a time, except the stock one.
  if (bitmap->selectedInto && !bitmap->stock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HGDIOBJ previous = dc->bitmap;
  // Both directions of the link change together, or DeleteObject would go on refusing the old
  // bitmap.
  if (CGdiObject* old = Find(table, previous, CGdiObject::EKind::bitmap))
    old->selectedInto = nullptr;
  if (!bitmap->stock) bitmap->selectedInto = hdc;
  dc->bitmap = object;
  return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* dc = Find(table, hdc, CGdiObject::EKind::dc);
  if (!dc || type != OBJ_BITMAP) return nullptr;
  // A screen context stores no bitmap of its own, so the stock one stands for it.
  return dc->memory ? dc->bitmap : StockBitmap(table);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::unique_ptr<CGdiObject> doomed;
  {
    CGdiTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(object));
    // Deleting a selected bitmap would leave its context with a dead handle, and the stock bitmap
    // is shared.
    if (it == table.objects.end() || it->second->kind != CGdiObject::EKind::bitmap ||
        it->second->selectedInto || it->second->stock) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    doomed = std::move(it->second);
    table.objects.erase(it);
  }
  return TRUE;  // the pixels are freed outside the lock
}

INT GetObjectA(HGDIOBJ object, INT size, LPVOID buffer) {
  CGdiTable& table = Table();
  std::lock_guard lock(table.mutex);
  CGdiObject* bitmap = Find(table, object, CGdiObject::EKind::bitmap);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  bool dib = !bitmap->stock;
  // Without a buffer the call only tells how many bytes are needed.
  if (!buffer) return dib ? INT(sizeof(DIBSECTION)) : INT(sizeof(BITMAP));
  if (size < INT(sizeof(BITMAP))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const BITMAPINFOHEADER& h = bitmap->header;
  DIBSECTION ds{};
  ds.dsBm = {0,
             h.biWidth,
             h.biHeight < 0 ? -h.biHeight : h.biHeight,
             bitmap->stride,
             1,
             h.biBitCount,
             bitmap->pixels.get()};
  // A buffer that holds a BITMAP but not a DIBSECTION gets the shorter form, and the return value
  // says which was written. The stock bitmap has only the short form.
  if (!dib || size < INT(sizeof(DIBSECTION))) {
    std::memcpy(buffer, &ds.dsBm, sizeof ds.dsBm);
    return INT(sizeof(BITMAP));
  }
  ds.dsBmih = h;
  std::memcpy(ds.dsBitfields, bitmap->masks, sizeof ds.dsBitfields);
  std::memcpy(buffer, &ds, sizeof ds);
  return INT(sizeof(DIBSECTION));
}
