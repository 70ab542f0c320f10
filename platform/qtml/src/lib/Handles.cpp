/*
 * Allocates resizable memory blocks and keeps a registry of the live ones, so that a handle is
 * looked up before it is followed. A Handle is the address of a HandleBlock cast to another type,
 * and dereferencing it yields the data pointer. One mutex guards the registry and the block
 * fields, while each thread has its own last error. The mutex is released on return, so a span
 * from HandleBytes stays usable only until the block is resized or disposed of.
 */
#include "Handles.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace qtml {
namespace {

// The master pointer comes first, so a Handle is the address of the block.
struct HandleBlock {
  char* data;
  // The size the caller asked for; the allocation is one byte larger.
  Size size;
  std::int32_t locks;
};
static_assert(offsetof(HandleBlock, data) == 0);

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Guarded by Lock(), as are the fields of the blocks it holds.
std::unordered_set<HandleBlock*>& Live() {
  static std::unordered_set<HandleBlock*> live;
  return live;
}

// HandleIsValid and HandleBytes leave this as it was; the other handle calls set it.
thread_local OSErr tMemError = noErr;

// The caller must hold Lock(). The address is only compared with the registered ones, so a foreign
// pointer is not dereferenced.
HandleBlock* Find(Handle h) {
  if (!h) return nullptr;
  auto* block = reinterpret_cast<HandleBlock*>(h);
  return Live().count(block) ? block : nullptr;
}

}  // namespace

OSErr LastMemError() { return tMemError; }

void SetMemError(OSErr err) { tMemError = err; }

Handle HandleNew(Size size, bool clear) {
  if (size < 0) {
    tMemError = paramErr;
    return nullptr;
  }
  // A block always has storage, so an empty handle still has a master pointer.
  char* data =
      static_cast<char*>(clear ? std::calloc(size_t(size) + 1, 1) : std::malloc(size_t(size) + 1));
  auto* block = data ? new (std::nothrow) HandleBlock{data, size, 0} : nullptr;
  if (!block) {
    std::free(data);
    tMemError = memFullErr;
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(Lock());
  Live().insert(block);
  tMemError = noErr;
  return reinterpret_cast<Handle>(block);
}

void HandleDispose(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  HandleBlock* block = Find(h);
  if (!block) {
    tMemError = nilHandleErr;
    return;
  }
  Live().erase(block);
  std::free(block->data);
  delete block;
  tMemError = noErr;
}

bool HandleIsValid(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  return Find(h) != nullptr;
}

Size HandleSize(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  HandleBlock* block = Find(h);
  tMemError = block ? noErr : nilHandleErr;
  // An empty handle gives 0, so -1 marks only an invalid one.
  return block ? block->size : -1;
}

OSErr HandleResize(Handle h, Size size) {
  std::lock_guard<std::mutex> guard(Lock());
  HandleBlock* block = Find(h);
  if (!block) return tMemError = nilHandleErr;
  if (size < 0) return tMemError = paramErr;
  // A locked block must not move; shrinking never moves it.
  if (block->locks > 0 && size > block->size) return tMemError = memLockedErr;
  if (size != block->size) {
    char* data = static_cast<char*>(std::realloc(block->data, size_t(size) + 1));
    // A failed realloc leaves the old storage in place, so the handle keeps its contents and size.
    if (!data) return tMemError = memFullErr;
    block->data = data;
    block->size = size;
  }
  return tMemError = noErr;
}

void HandleLock(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  if (HandleBlock* block = Find(h)) {
    block->locks = 1;  // locking does not nest
    tMemError = noErr;
  } else {
    tMemError = nilHandleErr;
  }
}

void HandleUnlock(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  if (HandleBlock* block = Find(h)) {
    block->locks = 0;  // as on the Mac, locking does not nest
    tMemError = noErr;
  } else {
    tMemError = nilHandleErr;
  }
}

std::span<std::uint8_t> HandleBytes(Handle h) {
  std::lock_guard<std::mutex> guard(Lock());
  HandleBlock* block = Find(h);
  if (!block) return {};
  return {reinterpret_cast<std::uint8_t*>(block->data), size_t(block->size)};
}

Handle HandleFromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > size_t(std::numeric_limits<Size>::max())) {
    tMemError = memFullErr;
    return nullptr;
  }
  Handle h = HandleNew(Size(bytes.size()), false);
  // An empty span may carry a null pointer, which memcpy must not be given.
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// The bytes must not lie in the handle's own block, since resizing can release that storage before
// the copy. When the resize is refused, for instance because a locked block would grow, the old
// contents stay.
OSErr HandleAssign(Handle h, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > size_t(std::numeric_limits<Size>::max())) return tMemError = memFullErr;
  if (OSErr err = HandleResize(h, Size(bytes.size())); err != noErr) return err;
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return noErr;
}

}  // namespace qtml
