/*
 * Checks the scratch ring and the byte order helpers against exact addresses and bytes. The tests
 * about position call ScratchInit first and compare later addresses with the first block's, so the
 * sizes requested and their order are part of the proof. The remaining ring tests look at contents
 * and alignment and run from whatever position is left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BasicUtils/ByteOrder.h"
#include "BasicUtils/Scratch.h"

namespace {

TEST(Scratch, AllocationThatDoesNotFitStartsAgainAtTheBeginning) {
  ScratchInit();
  auto* first = static_cast<char*>(ScratchAlloc(16));
  std::strcpy(first, "first string");
  // The two blocks take 16 + (size - 40) = size - 24 bytes, which leaves 24 for the request below.
  auto* big = static_cast<BYTE*>(ScratchAlloc(kScratchRingSize - 40));
  EXPECT_EQ(big, reinterpret_cast<BYTE*>(first) + 16);
  EXPECT_STREQ(first, "first string");  // still intact: the ring has not gone round

  // 16 + (size - 40) + 24 reaches the end exactly: that already wraps.
  auto* wrapped = static_cast<BYTE*>(ScratchAlloc(24));
  EXPECT_EQ(wrapped, reinterpret_cast<BYTE*>(first));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(wrapped[i], 0) << i;  // the old string is gone
  EXPECT_EQ(static_cast<BYTE*>(ScratchAlloc(1)), wrapped + 24);
}

TEST(Scratch, RequestLargerThanTheRingIsRefusedAndLeavesThePosition) {
  ScratchInit();
  auto* a = static_cast<BYTE*>(ScratchAlloc(10));
  EXPECT_EQ(ScratchAlloc(kScratchRingSize + 1), nullptr);
  // A copy takes n + 2 bytes, so n equal to the ring size is too much even for a one-letter text.
  EXPECT_EQ(ScratchCopyN("x", kScratchRingSize), nullptr);
  EXPECT_EQ(static_cast<BYTE*>(ScratchAlloc(10)), a + 10);
  EXPECT_NE(ScratchAlloc(kScratchRingSize), nullptr);  // the whole ring is still one block
}

TEST(Scratch, Copies) {
  EXPECT_EQ(ScratchCopy(nullptr), nullptr);
  EXPECT_EQ(ScratchCopyN(nullptr, 4), nullptr);
  char* copy = ScratchCopy("etc.ini");
  EXPECT_STREQ(copy, "etc.ini");
  char* cut = ScratchCopyN("abcdef", 3);
  EXPECT_EQ(std::string(cut, 5), std::string("abc\0\0", 5));  // n + 2 zeroed bytes
  EXPECT_STREQ(ScratchCopyN("ab", 6), "ab");
}

TEST(Scratch, ToWideConvertsUtf8AndRefusesWhatSixteenBitsCannotCount) {
  EXPECT_EQ(ScratchToWide(nullptr), nullptr);
  ScratchAlloc(1);  // an odd position: the wide text must still be aligned
  // The literal is split before the e because a hex escape runs on through following hex digits:
  // \x9Fe would be read as one number.
  WCHAR* wide = ScratchToWide(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x8E\xB5");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % alignof(WCHAR), 0u);
  EXPECT_EQ(std::u16string(wide), u"Grüße € \U0001F3B5");
  EXPECT_EQ(ScratchToWide("")[0], u'\0');

  std::string longest(0xFFFE, 'a');  // 65 535 units with the terminator
  EXPECT_NE(ScratchToWide(longest.c_str()), nullptr);
  longest += 'a';
  EXPECT_EQ(ScratchToWide(longest.c_str()), nullptr);
}

TEST(Scratch, BoxedCodes) {
  char* box = BoxInt(0x6D636474u);
  EXPECT_EQ(UnboxInt(box), 0x6D636474u);
  EXPECT_EQ(box[4], '\0');
  EXPECT_EQ(UnboxInt(nullptr), 0u);
}

TEST(ByteOrder, SwapsInPlaceAtAnyAlignmentAndJoins64Bits) {
  // The swaps cover bytes 1-2, 3-6 and 7-14, so each starts at an odd offset and byte 0 must stay
  // as it is.
  BYTE bytes[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  Swap16(bytes + 1);
  Swap32(bytes + 3);
  Swap64(bytes + 7);
  const BYTE expected[15] = {0, 2, 1, 6, 5, 4, 3, 14, 13, 12, 11, 10, 9, 8, 7};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);

  static_assert(MakeInt64(0xFFFFFFFFu, -1) == -1);
  static_assert(MakeInt64(0x89ABCDEFu, 0x01234567) == 0x0123456789ABCDEFll);
  DWORD low = 0;
  LONG high = 0;
  SplitInt64(-0x100000001ll, low, high);  // -(2^32 + 1)
  EXPECT_EQ(low, 0xFFFFFFFFu);
  // The low half is unsigned, so the high half rounds down: -2 * 2^32 + 0xFFFFFFFF = -(2^32 + 1).
  EXPECT_EQ(high, -2);
  EXPECT_EQ(MakeInt64(low, high), -0x100000001ll);
}

}  // namespace
