/*
 * Checks CLookupList as an ordered list of name and value pairs: names are unique, order is that
 * of first insertion, and 32-bit codes can serve as names.
 */
#include <gtest/gtest.h>

#include "BasicUtils/LookupList.h"

namespace {

TEST(LookupList, SetReplacesInPlaceAndAppendsNewNames) {
  CLookupList list;
  EXPECT_TRUE(list.Set("title", "One"));
  EXPECT_TRUE(list.Set("artist", "Band"));
  EXPECT_TRUE(list.Set("album", nullptr));
  // The new value takes the old place, so the count stays 3 and "title" remains item 0.
  EXPECT_TRUE(list.Set("title", "Two"));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_STREQ(list.Item(0)->Name(), "title");
  EXPECT_STREQ(list.Item(0)->Value(), "Two");
  EXPECT_STREQ(list.Item(2)->Value(), "");
  EXPECT_EQ(list.Item(3), nullptr);
  EXPECT_FALSE(list.Set(nullptr, "x"));
  EXPECT_EQ(list.Count(), 3);
}

TEST(LookupList, LookupsAreExact) {
  CLookupList list;
  list.Set("Title", "Song");
  // Names differing only in case are separate entries.
  list.Set("title", "song");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_STREQ(list.GetValue("title"), "song");
  EXPECT_STREQ(list.GetValue("Title"), "Song");
  EXPECT_EQ(list.GetValue("TITLE"), nullptr);
  EXPECT_EQ(list.GetValue(nullptr), nullptr);
  EXPECT_EQ(list.FindByValue("song"), list.Item(1));
  // A mere prefix of a stored value does not match.
  EXPECT_EQ(list.FindByValue("Son"), nullptr);
  EXPECT_EQ(list.FindByName(nullptr), nullptr);
  EXPECT_EQ(list.FindByValue(nullptr), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0);
}

TEST(LookupList, CodesRoundTripThroughNames) {
  CLookupList list;
  const DWORD nam = 0xA96E616Du;      // (c)nam
  const DWORD lowByte = 0x00000041u;  // a name cut short by its zero bytes
  list.SetByCode(nam, "Title");
  list.SetByCode(lowByte, "A");
  list.SetByCode(nam, "Title 2");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(CLookupList::CodeOf(list.Item(0)), nam);
  EXPECT_STREQ(list.Item(0)->Value(), "Title 2");
  // The bytes missing from the shortened name must read back as zero.
  EXPECT_EQ(CLookupList::CodeOf(list.Item(1)), lowByte);
  // Null gives 0, so the result of a failed find can be passed straight in.
  EXPECT_EQ(CLookupList::CodeOf(nullptr), 0u);
}

}  // namespace
