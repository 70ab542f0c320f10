/*
 * Fixes the size rules of CByteBuffer: when the block is replaced, how large the new one is, and
 * that a refused request leaves bytes, length and capacity as they were. It also covers calls
 * whose source is the buffer itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BasicUtils/ByteBuffer.h"

namespace {

// Takes the length explicitly, so zero bytes are compared too.
std::string Bytes(const CByteBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.Data()), b.Length());
}

TEST(ByteBuffer, GrowsByAnEighthAndKeepsTheBlockWhileItFits) {
  CByteBuffer b;
  BYTE hundred[100];
  std::memset(hundred, 'a', sizeof hundred);
  EXPECT_EQ(b.Append(hundred, 100), 100u);
  EXPECT_EQ(b.Length(), 100u);
  // 100 plus its eighth, rounded down, is 112; the next 10 bytes make 110 and must not move the
  // block.
  EXPECT_EQ(b.Capacity(), 112u);
  BYTE* block = b.Data();
  EXPECT_EQ(b.Append("0123456789", 10), 10u);
  EXPECT_EQ(b.Data(), block);
  EXPECT_EQ(b.Capacity(), 112u);
  EXPECT_EQ(Bytes(b), std::string(100, 'a') + "0123456789");
}

TEST(ByteBuffer, ResizeAndReserve) {
  CByteBuffer b;
  ASSERT_TRUE(b.Resize(10, false, false));
  EXPECT_EQ(b.Capacity(), 10u);  // exact without grow
  std::memcpy(b.Data(), "abcdefghij", 10);
  ASSERT_TRUE(b.Resize(20, true, false));
  EXPECT_EQ(b.Capacity(), 20u);
  EXPECT_EQ(std::memcmp(b.Data(), "abcdefghij", 10), 0);
  ASSERT_TRUE(b.Resize(4, true, true));  // shrinking keeps the block
  EXPECT_EQ(b.Length(), 4u);
  EXPECT_EQ(b.Capacity(), 20u);

  ASSERT_TRUE(b.Reserve(16, true, true));  // fits: nothing happens
  EXPECT_EQ(b.Capacity(), 20u);
  ASSERT_TRUE(b.Reserve(80, true, true));
  // 80 + 80 / 8 = 90. Reserve changes the capacity only, so the length stays 4.
  EXPECT_EQ(b.Capacity(), 90u);
  EXPECT_EQ(b.Length(), 4u);
  EXPECT_EQ(Bytes(b), "abcd");

  b.SetLength(1000);  // never beyond the block
  EXPECT_EQ(b.Length(), 90u);
  b.Clear();
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Length(), 0u);
  EXPECT_EQ(b.Capacity(), 0u);
}

TEST(ByteBuffer, GrowthBeyondThirtyTwoBitsFailsAndChangesNothing) {
  CByteBuffer b;
  ASSERT_EQ(b.Append("xyz", 3), 3u);
  BYTE* block = b.Data();
  // 0xF0000000 * 9 / 8 needs 33 bits; wrapped, it would be a block of 0x0E000000 bytes.
  EXPECT_FALSE(b.Resize(0xF0000000u, true, true));
  // This size plus its eighth is exactly 0x100000000, the first result that no longer fits.
  EXPECT_FALSE(b.Reserve(0xE38E38E4u, true, true));
  EXPECT_EQ(b.Data(), block);
  EXPECT_EQ(b.Length(), 3u);
  EXPECT_EQ(b.Capacity(), 3u);
  EXPECT_EQ(Bytes(b), "xyz");
}

TEST(ByteBuffer, InsertAppendZerosAndAssign) {
  CByteBuffer b;
  b.Append("held", 4);
  EXPECT_TRUE(b.Insert("[", 1, 0));
  // Position 5 equals the length, which is still allowed and appends.
  EXPECT_TRUE(b.Insert("]", 1, 5));
  EXPECT_TRUE(b.Insert("--", 2, 3));
  EXPECT_EQ(Bytes(b), "[he--ld]");
  EXPECT_FALSE(b.Insert("x", 1, 9));  // past the end
  EXPECT_EQ(Bytes(b), "[he--ld]");
  EXPECT_EQ(b.AppendZeros(3), 3u);
  EXPECT_EQ(Bytes(b), std::string("[he--ld]\0\0\0", 11));

  CByteBuffer copy;
  copy.Append("old contents", 12);
  EXPECT_TRUE(copy.Assign(b));
  EXPECT_EQ(Bytes(copy), Bytes(b));
  EXPECT_NE(copy.Data(), b.Data());
  // Assigning a buffer to itself must not drop the bytes before copying them.
  EXPECT_TRUE(copy.Assign(copy));
  EXPECT_EQ(Bytes(copy), Bytes(b));
  CByteBuffer empty;
  EXPECT_TRUE(copy.Assign(empty));
  EXPECT_EQ(copy.Length(), 0u);
}

TEST(ByteBuffer, AppendingItsOwnBytesSurvivesTheReallocation) {
  CByteBuffer b;
  ASSERT_TRUE(b.Resize(8, false, false));
  std::memcpy(b.Data(), "abcdefgh", 8);
  // The block is exactly full, so this append must reallocate while its source lies in the old
  // block.
  EXPECT_EQ(b.Append(b.Data(), 8), 8u);
  // The source "cde" lies inside the bytes that the insertion shifts.
  EXPECT_TRUE(b.Insert(b.At(2), 3, 0));
  EXPECT_EQ(Bytes(b), "cdeabcdefghabcdefgh");
}

}  // namespace
