/*
 * Checks GUID parsing and formatting, equality, hashing and the mapping of Win32 error codes to
 * HRESULT values. One GUID parsed at compile time is the reference: the run-time parser must
 * reproduce it, and the formatter must turn it back into the same text.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "win32/Guid.h"
#include "win32/WinError.h"

namespace {

constexpr GUID kSettings = MakeGuid("f7f6b5cc-d5e5-48a2-8e29-105c3e716001");
static_assert(kSettings.Data1 == 0xf7f6b5cc && kSettings.Data2 == 0xd5e5 &&
              kSettings.Data3 == 0x48a2);
// Data4 holds the last two text groups in reading order, from 8e to 01.
static_assert(kSettings.Data4[0] == 0x8e && kSettings.Data4[7] == 0x01);

TEST(Guid, ParsesPlainAndBracedAndRejectsMalformed) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"f7f6b5cc-d5e5-48a2-8e29-105c3e716001", true},
      {"{F7F6B5CC-D5E5-48A2-8E29-105C3E716001}", true},
      {"f7f6b5cc-d5e5-48a2-8e29-105c3e71600", false},
      {"f7f6b5cc-d5e5-48a2-8e29+105c3e716001", false},
      {"g7f6b5cc-d5e5-48a2-8e29-105c3e716001", false},
      {"{f7f6b5cc-d5e5-48a2-8e29-105c3e716001", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    // Starts at null, so a malformed text must leave no partly parsed fields behind.
    GUID g = GUID_NULL;
    EXPECT_EQ(ParseGuid(c.text, g), c.ok) << (c.text ? c.text : "(null)");
    if (c.ok)
      EXPECT_EQ(g, kSettings);
    else
      EXPECT_EQ(g, GUID_NULL);
  }
}

TEST(Guid, FormatsRoundTripAndHashes) {
  // 36 characters and the terminator.
  char text[37];
  FormatGuid(kSettings, text);
  EXPECT_STREQ(text, "f7f6b5cc-d5e5-48a2-8e29-105c3e716001");
  // The repeated GUID collapses, which needs equal values to hash alike.
  std::unordered_set<GUID> set{kSettings, GUID_NULL, kSettings};
  EXPECT_EQ(set.size(), 2u);
}

TEST(WinError, HresultFromWin32UsesTheWin32Facility) {
  // Facility 7 sits in the upper half and error 2 in the lower; the cast avoids comparing a signed
  // HRESULT with an unsigned constant.
  EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
  // Zero must stay zero, since adding the facility and failure bits would turn success into an
  // error.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
