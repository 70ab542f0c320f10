/*
 * Stores pointers side by side in a byte buffer, so indexes are turned into byte offsets and back.
 * With an item comparison, Add, IndexOf and FindByKey halve the range and rely on ascending order;
 * without one, they append or scan. InsertAt does not check the order, so a caller using it on a
 * sorted array must pick the right place.
 */
#include "BasicUtils/PointerArray.h"

#include <cstring>

CPointerArray::~CPointerArray() = default;

void* CPointerArray::Get(LONG index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Slots()[index];
}

LONG CPointerArray::Add(void* item) {
  if (!m_itemCompare) return InsertAt(item, Count());
  LONG low = 0;
  LONG high = Count() - 1;
  void** slots = Slots();
  while (low <= high) {
    LONG mid = low + (high - low) / 2;
    int order = m_itemCompare(item, slots[mid]);
    if (order == 0) return -1;
    if (order > 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  // The search ends with `low` at the first larger item: adding 30 to 10, 20, 40 moves low to 2,
  // then high to 1, and inserts at 2.
  return InsertAt(item, low);
}

LONG CPointerArray::InsertAt(void* item, LONG index) {
  LONG count = Count();
  if (index < 0 || index > count) index = count;
  // The pointer's own bytes are stored, hence the address of `item`.
  if (!m_entries.Insert(&item, sizeof(void*), static_cast<DWORD>(index) * sizeof(void*))) return -1;
  return index;
}

LONG CPointerArray::IndexOf(const void* item) const {
  LONG count = Count();
  void** slots = Slots();
  if (m_itemCompare && count > 0) {
    LONG low = 0;
    LONG high = count - 1;
    while (low <= high) {
      LONG mid = low + (high - low) / 2;
      int order = m_itemCompare(item, slots[mid]);
      if (order == 0) {
        // Items that compare equal may sit side by side (InsertAt ignores the order):
        // look at the whole run for this very pointer.
        for (LONG i = mid; i >= 0 && m_itemCompare(item, slots[i]) == 0; --i)
          if (slots[i] == item) return i;
        for (LONG i = mid + 1; i < count && m_itemCompare(item, slots[i]) == 0; ++i)
          if (slots[i] == item) return i;
        return -1;
      }
      if (order > 0)
        low = mid + 1;
      else
        high = mid - 1;
    }
    return -1;
  }
  // Scans from the back, so a pointer held twice is found at its last place.
  for (LONG i = count - 1; i >= 0; --i)
    if (slots[i] == item) return i;
  return -1;
}

void CPointerArray::RemoveAt(LONG index) {
  LONG count = Count();
  if (index < 0 || index >= count) return;
  void** slots = Slots();
  std::memmove(slots + index, slots + index + 1,
               static_cast<std::size_t>(count - index - 1) * sizeof(void*));
  // Only the length shrinks; the block is kept for later insertions.
  m_entries.SetLength(static_cast<DWORD>(count - 1) * sizeof(void*));
}

void* CPointerArray::FindByKey(const void* key1, const void* key2) const {
  if (!m_keyCompare) return nullptr;
  LONG count = Count();
  void** slots = Slots();
  if (m_itemCompare) {
    LONG low = 0;
    LONG high = count - 1;
    while (low <= high) {
      LONG mid = low + (high - low) / 2;
      int order = m_keyCompare(slots[mid], key1, key2);
      if (order == 0) return slots[mid];
      // The item is the first argument here, not the sought value as in Add, so a negative result
      // means searching to the right.
      if (order < 0)
        low = mid + 1;
      else
        high = mid - 1;
    }
    return nullptr;
  }
  for (LONG i = 0; i < count; ++i)
    if (m_keyCompare(slots[i], key1, key2) == 0) return slots[i];
  return nullptr;
}
