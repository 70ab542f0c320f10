#pragma once
// An array of untyped pointers, optionally kept in ascending order by an item comparison.
// Entries are pointer-sized; the array never owns its items.

#include "BasicUtils/ByteBuffer.h"

class CPointerArray {
 public:
  // (item a, item b) -> negative, 0 or positive.
  using ItemCompare = int (*)(const void* a, const void* b);
  // (item, key 1, key 2) -> negative when the item sorts before the key, 0 on a match.
  using KeyCompare = int (*)(const void* item, const void* key1, const void* key2);

  explicit CPointerArray(ItemCompare itemCompare = nullptr, KeyCompare keyCompare = nullptr)
      : m_itemCompare(itemCompare), m_keyCompare(keyCompare) {}
  CPointerArray(const CPointerArray&) = delete;
  CPointerArray& operator=(const CPointerArray&) = delete;
  virtual ~CPointerArray();

  LONG Count() const { return static_cast<LONG>(m_entries.Length() / sizeof(void*)); }
  // Null when the index is out of range.
  void* Get(LONG index) const;
  // Sorted: the insertion index, or -1 when an equal item is present (nothing inserted).
  // Unsorted: appends and answers the new index. -1 also when the array cannot grow.
  LONG Add(void* item);
  // Inserts before `index` when 0 <= index <= count, else appends; answers where it went.
  LONG InsertAt(void* item, LONG index);
  // The index of this very pointer, or -1.
  LONG IndexOf(const void* item) const;
  void Remove(const void* item) { RemoveAt(IndexOf(item)); }
  // Out-of-range indexes (including -1) do nothing.
  void RemoveAt(LONG index);
  // Binary search when both comparisons are set, else a linear search with the key
  // comparison; null when nothing matches or there is no key comparison.
  void* FindByKey(const void* key1, const void* key2) const;
  // Empties the array; the items are not deleted.
  void RemoveAll() { m_entries.Clear(); }

 private:
  void** Slots() const { return reinterpret_cast<void**>(m_entries.Data()); }

  ItemCompare m_itemCompare;
  KeyCompare m_keyCompare;
  CByteBuffer m_entries;
};
