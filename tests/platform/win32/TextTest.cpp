// UTF-8 <-> UTF-16 conversion.
#include <gtest/gtest.h>

#include <string>

#include "win32/Text.h"

TEST(Win32Text, RoundTripsNonAsciiText) {
  const std::string cases[] = {
      "",
      "plain ascii",
      "caf\xC3\xA9 na\xC3\xAFve",                // two-byte forms
      "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC",   // three-byte forms
      "\xF0\x9F\x8E\xB5 note \xF0\x9F\x98\x80",  // outside the BMP: surrogate pairs
      "\xF4\x8F\xBF\xBF",                        // U+10FFFF, the last code point
  };
  for (const std::string& text : cases) {
    const std::u16string wide = WideFromAnsi(text);
    EXPECT_EQ(AnsiFromWide(wide), text);

    // The C interface agrees with the helpers, counting the terminating zero with -1.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    ASSERT_EQ(needed, static_cast<int>(wide.size()) + 1) << text;
    std::u16string buffer(needed, u'x');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, buffer.data(), needed), needed);
    EXPECT_EQ(buffer.substr(0, wide.size()), wide);
    EXPECT_EQ(buffer.back(), u'\0');

    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, buffer.c_str(), -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(bytes, static_cast<int>(text.size()) + 1);
    std::string back(bytes, 'x');
    ASSERT_EQ(
        WideCharToMultiByte(CP_ACP, 0, buffer.c_str(), -1, back.data(), bytes, nullptr, nullptr),
        bytes);
    EXPECT_EQ(back.c_str(), text);
  }
  EXPECT_EQ(WideFromAnsi("\xF0\x9F\x8E\xB5"), std::u16string(u"\xD83C\xDFB5"));
}

// A name that is no UTF-8 (from an old archive, another system's code page) is still the name
// of its file: each bad byte travels as its own lone surrogate and comes back unchanged.
TEST(Win32Text, BytesThatAreNoUtf8TravelAsLoneSurrogatesOrAreRefused) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\xDCFF"
       u"b"},               // never a lead byte
      {"\xC3", u"\xDCC3"},  // cut sequence
      {"\xE4\xB8"
       "a",
       u"\xDCE4\xDCB8"
       u"a"},                                             // cut inside a character
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"caf\xE9.mp4", u"caf\xDCE9.mp4"},                  // Latin-1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(WideFromAnsi(c.bytes), c.expected);
    EXPECT_EQ(AnsiFromWide(c.expected), c.bytes);
    WCHAR out[16];
    const int n = MultiByteToWideChar(CP_UTF8, 0, c.bytes.c_str(), -1, out, 16);
    EXPECT_EQ(std::u16string(out, n > 0 ? n - 1 : 0), c.expected);
    char back[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, out, -1, back, 16, nullptr, nullptr),
              static_cast<int>(c.bytes.size()) + 1);
    EXPECT_EQ(std::string(back), c.bytes);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.c_str(), -1, out, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  // A lone surrogate that stands for no byte becomes U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC7F, 0};
  EXPECT_EQ(AnsiFromWide(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  char bytes[16];
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, bytes, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(Win32Text, TooSmallBufferIsRefusedNotCut) {
  WCHAR wide[3] = {u'x', u'x', u'x'};
  // Four characters with the zero do not fit in three.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A surrogate pair is never split across the end.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xF0\x9F\x98\x80", 5, wide, 2), 0);
  char narrow[3];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9\u00e9", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Explicit lengths convert exactly that many units, without a zero.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, wide, 3), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
