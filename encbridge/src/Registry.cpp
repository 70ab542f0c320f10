/*
 * Maps the address of each live record to its kind under one process-wide lock, so that a pointer
 * can be judged without reading the memory behind it.
 */
#include "BridgeInternal.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace encbridge {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<const void*, Kind> records;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

bool RegisterRecord(const void* record, Kind kind) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  try {
    // A known address takes the new kind.
    r.records[record] = kind;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void UnregisterRecord(const void* record) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.records.erase(record);
}

Kind RecordKind(const void* record) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.records.find(record);
  // Erased and unknown addresses look alike.
  return it == r.records.end() ? Kind::None : it->second;
}

}  // namespace encbridge
