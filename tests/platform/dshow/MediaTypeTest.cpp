/*
 * Checks the media type constants and the helpers that copy, compare, match and free media types.
 * The first test rebuilds each FourCC GUID from its four letters and compares it with the declared
 * constant. The others work on CMediaType and the plain AM_MEDIA_TYPE structure, where the format
 * block is separate heap memory: copies must own a block of their own, and comparison must look
 * inside it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestFilters.h"
#include "dshow/Streams.h"

namespace {

// Packs four characters with the first in the lowest byte, so "YUY2" gives 0x32595559. The cast to
// BYTE keeps a negative char from spreading its sign into the upper bytes. The array size of 5 is
// four characters and the terminator; a literal of another length does not compile.
constexpr DWORD FourCC(const char (&s)[5]) {
  return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 |
         DWORD(BYTE(s[3])) << 24;
}

// The FourCC subtypes are the FourCC in the base media GUID; a typo in any digit shows here.
TEST(MediaSubtypes, FourCCSubtypesCarryTheirCode) {
  struct Case {
    const char* name;
    GUID subtype;
    DWORD fourcc;
  };
  const Case cases[] = {
      {"AYUV", MEDIASUBTYPE_AYUV, FourCC("AYUV")},
      {"UYVY", MEDIASUBTYPE_UYVY, FourCC("UYVY")},
      {"Y411", MEDIASUBTYPE_Y411, FourCC("Y411")},
      {"Y211", MEDIASUBTYPE_Y211, FourCC("Y211")},
      {"YUY2", MEDIASUBTYPE_YUY2, FourCC("YUY2")},
      {"YVYU", MEDIASUBTYPE_YVYU, FourCC("YVYU")},
      {"IF09", MEDIASUBTYPE_IF09, FourCC("IF09")},
      {"YV12", MEDIASUBTYPE_YV12, FourCC("YV12")},
      {"YVU9", MEDIASUBTYPE_YVU9, FourCC("YVU9")},
      {"IYUV", MEDIASUBTYPE_IYUV, FourCC("IYUV")},
      {"I420", MEDIASUBTYPE_I420, FourCC("I420")},
      {"7R32", MEDIASUBTYPE_RGB32_D3D_DX7_RT, FourCC("7R32")},
      {"vids", MEDIATYPE_Video, FourCC("vids")},
      {"auds", MEDIATYPE_Audio, FourCC("auds")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.subtype, SubtypeFromFourCC(c.fourcc)) << c.name;
  }
  // The RGB kinds are one family of consecutive values.
  EXPECT_EQ(MEDIASUBTYPE_RGB8.Data1 + 1, MEDIASUBTYPE_RGB565.Data1);
  // RGB555 comes after RGB565, so the order does not follow the bit counts.
  EXPECT_EQ(MEDIASUBTYPE_RGB8.Data1 + 2, MEDIASUBTYPE_RGB555.Data1);
  EXPECT_EQ(MEDIASUBTYPE_RGB8.Data1 + 3, MEDIASUBTYPE_RGB24.Data1);
  EXPECT_EQ(MEDIASUBTYPE_RGB8.Data1 + 4, MEDIASUBTYPE_RGB32.Data1);
}

TEST(MediaType, CopiesAreDeepAndFreedTypesAreEmpty) {
  CMediaType a = testdoubles::VideoType(MEDIASUBTYPE_YUY2, 320, 240);
  CMediaType b(a);
  ASSERT_EQ(a.cbFormat, b.cbFormat);
  EXPECT_NE(a.pbFormat, b.pbFormat);
  EXPECT_TRUE(a == b);
  // Changes the copy's width from 320 to 352 inside its format block and leaves the other fields
  // alone, so the comparison can fail on nothing but those bytes.
  reinterpret_cast<VIDEOINFOHEADER*>(b.pbFormat)->bmiHeader.biWidth = 352;
  EXPECT_FALSE(a == b) << "format bytes take part in the comparison";

  AM_MEDIA_TYPE* created = CreateMediaType(&a);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(MediaTypesEqual(*created, a));
  EXPECT_NE(created->pbFormat, a.pbFormat);
  // Frees the structure as well as its format block. The plain structure below is on the stack, so
  // it gets FreeMediaType, which releases the block and empties the fields.
  DeleteMediaType(created);

  AM_MEDIA_TYPE plain{};
  ASSERT_EQ(CopyMediaType(&plain, &a), S_OK);
  FreeMediaType(plain);
  EXPECT_EQ(plain.cbFormat, 0u);
  EXPECT_EQ(plain.pbFormat, nullptr);

  b = a;  // assignment replaces the block
  EXPECT_TRUE(a == b);
  // Would lose the format if assignment freed the old block before copying from the source.
  b = b;  // self-assignment keeps it
  EXPECT_TRUE(a == b);
}

// GUID_NULL in a partial type stands for any value, while a field that is set must be equal. The
// last row has no null field: it is fully specified and fails on its format type alone.
TEST(MediaType, PartialTypesMatchOnTheFieldsTheyName) {
  const CMediaType full = testdoubles::VideoType(MEDIASUBTYPE_RGB24);
  struct Case {
    const char* what;
    GUID major, sub, format;
    bool matches;
  };
  const Case cases[] = {
      {"all null", GUID_NULL, GUID_NULL, GUID_NULL, true},
      {"major only", MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
      {"wrong major", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
      {"major and subtype", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, true},
      {"wrong subtype", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false},
      {"wrong format type", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, false},
  };
  for (const Case& c : cases) {
    CMediaType partial;
    partial.SetType(&c.major);
    partial.SetSubtype(&c.sub);
    partial.SetFormatType(&c.format);
    EXPECT_EQ(full.MatchesPartial(&partial), c.matches) << c.what;
    const bool anyNull = c.major == GUID_NULL || c.sub == GUID_NULL || c.format == GUID_NULL;
    EXPECT_EQ(partial.IsPartiallySpecified(), anyNull) << c.what;
  }
  EXPECT_FALSE(full.IsPartiallySpecified());
}

TEST(MediaType, FormatBufferGrowsKeepingItsBytes) {
  CMediaType mt;
  BYTE* p = mt.AllocFormatBuffer(4);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  // The block may move when it grows, so the pointer is taken again and the old one must not be
  // used.
  p = mt.ReallocFormatBuffer(8);
  ASSERT_NE(p, nullptr);
  // The four old bytes survive and the four new ones are zero.
  EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0", 8), 0);
  EXPECT_TRUE(mt.SetFormat(nullptr, 0));
  EXPECT_EQ(mt.FormatLength(), 0u);
  EXPECT_EQ(mt.Format(), nullptr);
}

}  // namespace
