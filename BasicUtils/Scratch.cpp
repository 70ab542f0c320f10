#include "BasicUtils/Scratch.h"

#include <atomic>
#include <cstring>

#include "win32/Text.h"

namespace {

// Zero-initialised static storage: the ring is ready before anything runs.
alignas(16) BYTE gRing[kScratchRingSize];
// Not a lock: callers are serialised by their owners, but an atomic position keeps two
// allocations from ever sharing bytes should they meet.
std::atomic<std::size_t> gPosition{0};

}  // namespace

void ScratchInit() {
  std::memset(gRing, 0, sizeof gRing);
  gPosition.store(0);
}

void* ScratchAlloc(std::size_t n) {
  if (n > kScratchRingSize) return nullptr;
  std::size_t start = gPosition.load(std::memory_order_relaxed);
  std::size_t next;
  std::size_t at;
  do {
    if (start + n >= kScratchRingSize) {
      at = 0;
      next = n;
    } else {
      at = start;
      next = start + n;
    }
  } while (!gPosition.compare_exchange_weak(start, next, std::memory_order_relaxed));
  std::memset(gRing + at, 0, n);
  return gRing + at;
}

char* ScratchCopy(const char* text) {
  if (!text) return nullptr;
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(ScratchAlloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

char* ScratchCopyN(const char* text, std::size_t n) {
  if (!text || n > kScratchRingSize - 2) return nullptr;
  auto* copy = static_cast<char*>(ScratchAlloc(n + 2));
  if (copy) std::memcpy(copy, text, strnlen(text, n));
  return copy;
}

WCHAR* ScratchToWide(const char* text) {
  if (!text) return nullptr;
  int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (count <= 0 || count > 0xFFFF) return nullptr;
  // One byte more, so the block can start on a WCHAR boundary.
  auto* raw = static_cast<BYTE*>(ScratchAlloc(static_cast<std::size_t>(count) * sizeof(WCHAR) + 1));
  if (!raw) return nullptr;
  auto* wide = reinterpret_cast<WCHAR*>(raw + (reinterpret_cast<std::uintptr_t>(raw) & 1));
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, count) != count) return nullptr;
  return wide;
}

char* BoxInt(DWORD code) {
  auto* box = static_cast<char*>(ScratchAlloc(5));
  std::memcpy(box, &code, 4);
  return box;
}

DWORD UnboxInt(const void* p) {
  if (!p) return 0;
  DWORD value;
  std::memcpy(&value, p, 4);
  return value;
}
