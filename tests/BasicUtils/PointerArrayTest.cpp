/*
 * Checks CPointerArray in its two modes: with a compare function Add keeps the items sorted and
 * refuses equal ones, without one it appends. The array holds pointers to items owned by the test,
 * and IndexOf looks for the pointer itself, not for an equal item.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BasicUtils/PointerArray.h"

namespace {

struct Item {
  int key;
  int tag;
};

// Only the key counts, so items that differ just in tag are equal.
int ByKey(const void* a, const void* b) {
  return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}
// Answers a signed difference in the same order as ByKey, which a search in a sorted array needs
// to choose a side.
int MatchKey(const void* item, const void* key1, const void*) {
  return static_cast<const Item*>(item)->key - *static_cast<const int*>(key1);
}

std::vector<int> Keys(const CPointerArray& a) {
  std::vector<int> keys;
  for (LONG i = 0; i < a.Count(); ++i) keys.push_back(static_cast<Item*>(a.Get(i))->key);
  return keys;
}

TEST(PointerArray, SortedAddOrdersAndRefusesEqualItems) {
  Item items[] = {{5, 0}, {1, 0}, {9, 0}, {3, 0}, {7, 0}};
  CPointerArray a(ByKey, MatchKey);
  for (Item& it : items) EXPECT_GE(a.Add(&it), 0);
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(a.Count(), 5);  // entries are pointer-sized

  Item again{7, 1};
  EXPECT_EQ(a.Add(&again), -1);
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 3, 5, 7, 9}));
  // An equal item is stored, but under another pointer.
  EXPECT_EQ(a.IndexOf(&again), -1);

  Item four{4, 0};
  // 4 goes between 3 and 5 at index 2, which moves the item with key 7 from index 3 to 4.
  EXPECT_EQ(a.Add(&four), 2);
  EXPECT_EQ(a.IndexOf(&items[4]), 4);

  // The first, a middle and the last key cover both ends of the search.
  for (int key : {1, 4, 9}) {
    auto* found = static_cast<Item*>(a.FindByKey(&key, nullptr));
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->key, key);
  }
  int missing = 6;
  EXPECT_EQ(a.FindByKey(&missing, nullptr), nullptr);
}

TEST(PointerArray, GetOutOfRangeAndRemove) {
  Item items[3] = {{1, 0}, {2, 0}, {3, 0}};
  CPointerArray a;
  for (Item& it : items) a.Add(&it);
  EXPECT_EQ(a.Get(-1), nullptr);
  EXPECT_EQ(a.Get(a.Count()), nullptr);
  a.RemoveAt(-1);
  a.RemoveAt(3);
  EXPECT_EQ(a.Count(), 3);
  a.Remove(&items[1]);
  EXPECT_EQ(Keys(a), (std::vector<int>{1, 3}));
  a.Remove(&items[1]);  // absent: nothing
  EXPECT_EQ(a.Count(), 2);
  a.RemoveAll();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.IndexOf(&items[0]), -1);
}

TEST(PointerArray, UnsortedInsertAtIndexOfAndLinearKeySearch) {
  Item items[4] = {{1, 0}, {2, 0}, {3, 0}, {2, 1}};
  CPointerArray a(nullptr, MatchKey);
  EXPECT_EQ(a.Add(&items[0]), 0);
  EXPECT_EQ(a.Add(&items[1]), 1);
  EXPECT_EQ(a.InsertAt(&items[2], 0), 0);
  EXPECT_EQ(a.InsertAt(&items[3], 17), 3);  // out of range: appended
  EXPECT_EQ(a.InsertAt(&items[0], -2), 4);
  EXPECT_EQ(Keys(a), (std::vector<int>{3, 1, 2, 2, 1}));
  // The same pointer is stored at 1 and 4, and the later place is answered.
  EXPECT_EQ(a.IndexOf(&items[0]), 4);  // searched from the end
  int two = 2;
  EXPECT_EQ(a.FindByKey(&two, nullptr), &items[1]);  // first match from the start

  CPointerArray noKey;
  noKey.Add(&items[0]);
  // Without a match function no key can be found.
  EXPECT_EQ(noKey.FindByKey(&two, nullptr), nullptr);
}

TEST(PointerArray, SortedIndexOfFindsTheSamePointerAmongEqualItems) {
  Item items[] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}};
  CPointerArray a(ByKey);
  // InsertAt accepts equal items where Add would refuse them; the given positions keep the order
  // that the sorted search relies on.
  for (LONG i = 0; i < 5; ++i) a.InsertAt(&items[i], i);
  for (LONG i = 0; i < 5; ++i) EXPECT_EQ(a.IndexOf(&items[i]), i);
  Item stranger{2, 9};
  EXPECT_EQ(a.IndexOf(&stranger), -1);
}

}  // namespace
