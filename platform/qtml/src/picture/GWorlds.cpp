/*
 * Makes GWorlds either over the pixels of an existing DIB section or over a buffer of their own
 * for planar 4:2:0, and hands out views of their pixels. Both makers check their arguments, fill a
 * record and pass it to Register, which enters it in two maps guarded by one mutex: by GWorld and
 * by pixel map handle. Lookups, views and disposal search those maps by address before following a
 * pointer, so an unknown one is refused without being read. The current port and device are kept
 * per thread, outside the mutex.
 */
#include "GWorlds.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32/Gdi.h"

// The record's own address serves as the GWorldPtr and the address of `master` as the
// PixMapHandle, so a record must stay where it was allocated; the maps move only the unique_ptr,
// not the record.
struct GWorldRecord {
  PixMap pixMap{};
  PixMap* master = &pixMap;  // the pixel map's handle is the address of this pointer
  HBITMAP bitmap = nullptr;  // null for a GWorld with pixels of its own
  std::uint8_t* bits = nullptr;
  std::int32_t rowBytes = 0;
  // Pixels of its own: the planar record, then the planes.
  std::vector<std::uint8_t> own;
  // Point into `own`, as `bits` does for a planar GWorld, so `own` must not be resized once they
  // are set; null over a bitmap.
  std::uint8_t* chroma[2] = {};
  std::int32_t chromaRowBytes = 0;
};

namespace qtml {
namespace {

struct CWorlds {
  std::mutex mutex;
  std::unordered_map<GWorldPtr, std::unique_ptr<GWorldRecord>> worlds;
  std::unordered_map<PixMapHandle, GWorldRecord*> pixMaps;
};

CWorlds& Worlds() {
  static CWorlds* worlds = new CWorlds;  // lives until the process ends
  return *worlds;
}

thread_local CGrafPtr tPort = nullptr;
thread_local GDHandle tDevice = nullptr;

// The pixel format a DIB's depth and colour masks stand for; 0 when a GWorld cannot view it.
OSType FormatOf(const DIBSECTION& ds, std::int16_t& componentBits) {
  const DWORD* m = ds.dsBitfields;
  componentBits = 8;
  switch (ds.dsBmih.biBitCount) {
    case 32:
      // The masks apply to little-endian words: red at 0xFF0000 is the third byte, so memory holds
      // blue, green, red and then the fourth byte.
      return m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF ? k32BGRAPixelFormat : 0;
    case 24:
      return k24BGRPixelFormat;
    case 16:
      componentBits = 5;
      if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return k16LE555PixelFormat;
      if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) return k16LE565PixelFormat;
      return 0;
    default:
      return 0;
  }
}

// Room behind a picture's last byte, for converters that read whole words.
constexpr size_t kSlack = 64;

// Most significant byte first: 640, or 0x280, is stored as 00 00 02 80.
void StoreBE(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (24 - 8 * i));
}

void Register(std::unique_ptr<GWorldRecord> record, GWorldPtr* world);

bool BitmapStillThere(const GWorldRecord& world) {
  if (world.bitmap == nullptr) return true;
  BITMAP bm{};
  // The pixel address is compared as well, so a handle value that now names another bitmap does
  // not pass.
  return GetObjectA(world.bitmap, sizeof bm, &bm) == INT(sizeof bm) && bm.bmBits == world.bits;
}

}  // namespace

QDErr NewGWorldOverBitmap(GWorldPtr* world, void* bitmap, void* dc) {
  if (!world) return paramErr;
  *world = nullptr;
  DIBSECTION ds{};
  // GetObject fills a whole DIBSECTION only for a DIB section; a device-dependent bitmap answers
  // with a shorter size and is refused.
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != INT(sizeof ds)) return paramErr;
  // The context, when given, is the one the bitmap is selected into.
  if (dc && GetCurrentObject(dc, OBJ_BITMAP) != bitmap) return paramErr;
  std::int16_t componentBits = 0;
  OSType format = FormatOf(ds, componentBits);
  if (format == 0) return cDepthErr;
  // A pixel map runs top row first and its bounds are 16-bit: bottom-up rows would need a
  // copy, and larger pictures have no rectangle.
  const BITMAPINFOHEADER& h = ds.dsBmih;
  if (h.biHeight >= 0 || h.biWidth > 0x7FFF || -h.biHeight > 0x7FFF) return paramErr;

  auto record = std::make_unique<GWorldRecord>();
  record->bitmap = bitmap;
  record->bits = static_cast<std::uint8_t*>(ds.dsBm.bmBits);
  record->rowBytes = ds.dsBm.bmWidthBytes;
  PixMap& pm = record->pixMap;
  pm.baseAddr = reinterpret_cast<Ptr>(record->bits);
  // The field has room for row lengths below 0x4000 beside the flag. A 1920-pixel row of 32 bits
  // stores 7680; a 5000-pixel row needs 20000 and stores 0, and ViewPixMap takes the true length
  // from the record.
  pm.rowBytes = std::int16_t(kPixMapRowBytesFlag |
                             (record->rowBytes < 0x4000 ? std::int16_t(record->rowBytes) : 0));
  pm.bounds = {0, 0, std::int16_t(-h.biHeight), std::int16_t(h.biWidth)};
  pm.hRes = pm.vRes = 72 << 16;
  pm.pixelType = 16;  // direct colour
  pm.pixelSize = std::int16_t(h.biBitCount);
  pm.cmpCount = 3;
  pm.cmpSize = componentBits;
  pm.pixelFormat = format;

  Register(std::move(record), world);
  return noErr;
}

QDErr NewGWorldOfFormat(GWorldPtr* world, OSType pixelFormat, const Rect* bounds) {
  if (!world) return paramErr;
  *world = nullptr;
  if (!IsYUV420PixelFormat(pixelFormat)) return cDepthErr;
  if (!bounds || bounds->top != 0 || bounds->left != 0 || bounds->right <= 0 || bounds->bottom <= 0)
    return paramErr;
  const std::int32_t width = bounds->right, height = bounds->bottom;
  // Odd sizes round up so the last column and row still have chroma: 5 by 3 gives chroma planes of
  // 3 by 2, so 15 luma bytes and 6 for each chroma plane.
  const std::int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const size_t header = sizeof(PlanarPixmapInfoYUV420);
  const size_t luma = size_t(width) * size_t(height);
  const size_t chroma = size_t(chromaWidth) * size_t(chromaHeight);

  auto record = std::make_unique<GWorldRecord>();
  record->own.assign(header + luma + 2 * chroma + kSlack, 0);
  std::uint8_t* base = record->own.data();
  // Black in video range, as a new picture is.
  std::fill(base + header, base + header + luma, std::uint8_t(16));
  std::fill(base + header + luma, base + header + luma + 2 * chroma, std::uint8_t(128));
  // The planar record holds an offset and a row length for luma and then each chroma plane, with
  // offsets counted from the record itself, which is where baseAddr points.
  StoreBE(base, std::uint32_t(header));
  StoreBE(base + 4, std::uint32_t(width));
  StoreBE(base + 8, std::uint32_t(header + luma));
  StoreBE(base + 12, std::uint32_t(chromaWidth));
  StoreBE(base + 16, std::uint32_t(header + luma + chroma));
  StoreBE(base + 20, std::uint32_t(chromaWidth));
  record->bits = base + header;
  record->rowBytes = width;
  record->chroma[0] = base + header + luma;
  record->chroma[1] = base + header + luma + chroma;
  record->chromaRowBytes = chromaWidth;
  PixMap& pm = record->pixMap;
  pm.baseAddr = reinterpret_cast<Ptr>(base);
  pm.rowBytes = kPixMapRowBytesFlag;
  pm.bounds = *bounds;
  pm.hRes = pm.vRes = 72 << 16;
  pm.pixelType = 16;
  pm.pixelSize = kYUV420Depth;
  pm.cmpCount = 3;
  pm.cmpSize = 8;
  pm.pixelFormat = pixelFormat;
  Register(std::move(record), world);
  return noErr;
}

namespace {

void Register(std::unique_ptr<GWorldRecord> record, GWorldPtr* world) {
  CWorlds& worlds = Worlds();
  std::lock_guard lock(worlds.mutex);
  // Taken before the move below, which leaves `record` empty.
  GWorldPtr key = record.get();
  worlds.pixMaps[&record->master] = record.get();
  worlds.worlds.emplace(key, std::move(record));
  *world = key;
}

}  // namespace

PixMapHandle PixMapOf(GWorldPtr world) {
  CWorlds& worlds = Worlds();
  std::lock_guard lock(worlds.mutex);
  auto it = worlds.worlds.find(world);
  return it == worlds.worlds.end() ? nullptr : &it->second->master;
}

void DisposeGWorldRecord(GWorldPtr world) {
  // Declared outside the locked block, so the record and its pixels are freed after the mutex is
  // released. The bitmap under a GWorld is left to its owner.
  std::unique_ptr<GWorldRecord> doomed;
  {
    CWorlds& worlds = Worlds();
    std::lock_guard lock(worlds.mutex);
    auto it = worlds.worlds.find(world);
    if (it == worlds.worlds.end()) return;
    doomed = std::move(it->second);
    worlds.pixMaps.erase(&doomed->master);
    worlds.worlds.erase(it);
  }
  if (tPort == world) tPort = nullptr, tDevice = nullptr;
}

// The lock covers the lookup and the copying of the fields, not the later use of the view: the
// caller must keep the GWorld and its bitmap alive while it reads or writes through these
// pointers.
bool ViewPixMap(PixMapHandle pm, CPixelView& view) {
  CWorlds& worlds = Worlds();
  std::lock_guard lock(worlds.mutex);
  auto it = worlds.pixMaps.find(pm);
  if (it == worlds.pixMaps.end() || !BitmapStillThere(*it->second)) return false;
  const GWorldRecord& w = *it->second;
  view.base = w.bits;
  view.rowBytes = w.rowBytes;
  view.width = w.pixMap.bounds.right;
  view.height = w.pixMap.bounds.bottom;
  view.pixelFormat = w.pixMap.pixelFormat;
  view.bytesPerPixel = w.pixMap.pixelSize / 8;
  view.chroma[0] = w.chroma[0];
  view.chroma[1] = w.chroma[1];
  view.chromaRowBytes = w.chromaRowBytes;
  view.address = reinterpret_cast<std::uint8_t*>(w.pixMap.baseAddr);
  return true;
}

void SetCurrentGWorld(CGrafPtr port, GDHandle device) {
  tPort = port;
  tDevice = device;
}

void CurrentGWorld(CGrafPtr* port, GDHandle* device) {
  if (port) *port = tPort;
  if (device) *device = tDevice;
}

}  // namespace qtml
