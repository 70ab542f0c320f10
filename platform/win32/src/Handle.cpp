/*
 * Maps HANDLE values to shared kernel objects through one locked table. Inserting gives an object
 * a new value, lookup hands out a further reference, and removal drops the table's own. An object
 * therefore dies when its last handle is closed and no running call still holds it. The wait mutex
 * and condition that waitable objects share are also created here.
 */
#include "win32/Handle.h"

#include <cstdint>
#include <unordered_map>

#include "KernelObject.h"

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<CKernelObject>> objects;
  // Values are never reused, so a stale handle is refused rather than reaching a new object.
  std::uintptr_t next = 1;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives threads still running at exit
  return *table;
}

constexpr std::uintptr_t kHandleBase = 0x10000;
constexpr std::uintptr_t kHandleStep = 4;

std::uintptr_t KeyOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

// Allocated once and never destroyed, like the table, so threads that outlive main can still lock
// it.
std::mutex& WaitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

HANDLE InsertHandle(std::shared_ptr<CKernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  // The first handle is 0x10000 + 1 * 4 = 0x10004, so none is null.
  const std::uintptr_t key = kHandleBase + table.next++ * kHandleStep;
  table.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

// The reference is copied under the lock, so the object survives a CloseHandle on another thread.
std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(KeyOf(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<CKernelObject> RemoveHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(KeyOf(handle));
  if (it == table.objects.end()) return nullptr;
  // Ownership moves out before the erase, so the last reference is never dropped under the lock.
  std::shared_ptr<CKernelObject> object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

BOOL CloseHandle(HANDLE handle) {
  // The object is destroyed outside the table lock (a file's close may block).
  std::shared_ptr<CKernelObject> object = RemoveHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {
// Only its address matters, as a value that marks this process.
char sCurrentProcess;
}

HANDLE GetCurrentProcess() { return &sCurrentProcess; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD, BOOL, DWORD options) {
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() ||
      target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<CKernelObject> object = LookupHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = InsertHandle(object);
  // The new handle is already in the table, so removing the source cannot destroy the object. The
  // result of the removal is ignored.
  if (options & DUPLICATE_CLOSE_SOURCE) RemoveHandle(source);
  return TRUE;
}
