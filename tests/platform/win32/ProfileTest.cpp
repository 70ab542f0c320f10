// GetPrivateProfileStringA over a small profile.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TempFolder.h"
#include "win32/Profile.h"

namespace {

// Starts with a UTF-8 byte order mark and mixes LF with CR LF line ends. The names ffMpeg and
// FFMPEG differ in case alone, as do Dup and dup, so the first-match rules can be seen.
const char* const kProfile =
    "\xEF\xBB\xBF"
    "orphan=before any section\n"
    "[ffMpeg]\n"
    "Encoder = /opt/enc  \n"
    "  Quoted=\"  spaced value  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "; Commented=yes\n"
    "Empty=\n"
    "Dup=first\n"
    "dup=second\n"
    "NoEquals\n"
    "Long=0123456789\n"
    "\r\n"
    "[  Other Section ]\r\n"
    "Key=crlf\r\n"
    "[FFMPEG]\n"
    "Later=in a second section of the same name\n";

class Win32Profile : public ::testing::Test {
 protected:
  // The size must not exceed the 64 bytes of the local buffer. A smaller one makes the function
  // cut the value, and m_count keeps the returned count for the caller to check.
  std::string Get(const char* section, const char* key, const char* def = "dflt", DWORD size = 64) {
    char buffer[64];
    // With the buffer full of '#', strlen equals the returned count only if the terminator was
    // written directly after the copied characters.
    std::memset(buffer, '#', sizeof buffer);
    m_count = GetPrivateProfileStringA(section, key, def, buffer, size, m_file.c_str());
    EXPECT_EQ(std::strlen(buffer), m_count);
    return buffer;
  }
  CTempFolder m_folder;
  // Must stay below m_folder: members are initialised in the order of declaration, and the file is
  // written into that folder.
  std::string m_file = m_folder.Write("etc.ini", kProfile);
  DWORD m_count = 0;
};

}  // namespace

TEST_F(Win32Profile, Semantics) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"ffMpeg", "Encoder", "/opt/enc"},         // trimmed
      {"FFMPEG", "encoder", "/opt/enc"},         // no case in section or key
      {" ffmpeg ", " Encoder ", "/opt/enc"},     // the asked names are trimmed too
      {"ffMpeg", "Quoted", "  spaced value  "},  // one pair of quotes stripped, inside kept
      {"ffMpeg", "Single", "x"},
      {"ffMpeg", "Half", "\"open"},     // unmatched quote stays
      {"ffMpeg", "Commented", "dflt"},  // ';' lines ignored
      {"ffMpeg", "; Commented", "dflt"},
      {"ffMpeg", "Empty", ""},     // present but empty: not the default
      {"ffMpeg", "Dup", "first"},  // first match wins
      {"ffMpeg", "Missing", "dflt"},
      {"ffMpeg", "Later", "dflt"},       // only the first section of a name is read
      {"Other Section", "key", "crlf"},  // CR LF lines
      {"Nowhere", "Encoder", "dflt"},
      {"ffMpeg", "orphan", "dflt"},  // pairs before any section belong to none
  };
  for (const Case& c : cases)
    EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(Win32Profile, ValueIsCutToTheBufferAndCountIsCharactersCopied) {
  // Five bytes hold four characters and the terminator, and the count leaves the terminator out. A
  // size of 1 leaves room for the terminator alone.
  EXPECT_EQ(Get("ffMpeg", "Long", "", 5), "0123");
  EXPECT_EQ(m_count, 4u);
  EXPECT_EQ(Get("ffMpeg", "Long", "", 1), "");
  EXPECT_EQ(m_count, 0u);
  // The default obeys the same limit as a stored value, so 4 bytes give "def". It also loses its
  // trailing blanks, and a null default acts as an empty string.
  EXPECT_EQ(Get("ffMpeg", "Missing", "defaultvalue", 4), "def");
  EXPECT_EQ(Get("ffMpeg", "Missing", "trailing   "), "trailing");
  EXPECT_EQ(Get("ffMpeg", "Missing", nullptr), "");
}

TEST_F(Win32Profile, MissingFileGivesDefault) {
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileStringA("ffMpeg", "Encoder", "none", buffer, sizeof buffer,
                                     m_folder.File("absent.ini").c_str()),
            4u);
  EXPECT_STREQ(buffer, "none");
  // With no room even for a terminator the answer is zero.
  EXPECT_EQ(GetPrivateProfileStringA("a", "b", "c", buffer, 0, m_file.c_str()), 0u);
}

// Whatever a read makes and frees, the C library must still hand a large block from the system: it
// serves from its arenas every block smaller than the largest it has freed, and keeps them there
// (a 16 MB buffer for each read left the window holding a gigabyte between lists).
TEST_F(Win32Profile, AReadLeavesLargeBlocksToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep no arenas";
#endif
  EXPECT_EQ(Get("ffMpeg", "Encoder"), "/opt/enc");
  constexpr std::size_t kBlock = 8 << 20;
  const std::size_t before = mallinfo2().hblkhd;
  auto* block = static_cast<volatile char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  const std::size_t after = mallinfo2().hblkhd;
  std::free(const_cast<char*>(block));
  EXPECT_GE(after - before, kBlock);
}

TEST_F(Win32Profile, ListsSectionsAndKeys) {
  char buffer[64];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, m_file.c_str());
  // Each name ends with a zero and one more closes the list: 7 + 14 + 7 = 28 is the count, and the
  // closing zero makes 29 bytes. The explicit length is needed because the string would otherwise
  // end at the first zero. Repeated section names are not merged here.
  EXPECT_EQ(std::string(buffer, n + 1), std::string("ffMpeg\0Other Section\0FFMPEG\0", 29));
  n = GetPrivateProfileStringA("other section", nullptr, "", buffer, sizeof buffer, m_file.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("Key\0", 5));
  // A list that does not fit ends with two zeros and answers size - 2.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 10, m_file.c_str());
  EXPECT_EQ(n, 8u);
  // Six letters, a zero and the O of the next name make the 8 counted characters; the two closing
  // zeros fill the 10 bytes.
  EXPECT_EQ(std::string(buffer, 10), std::string("ffMpeg\0O\0\0", 10));
}

TEST_F(Win32Profile, IntegerValues) {
  const std::string file = m_folder.Write("n.ini", "[s]\nn=42\nx=12abc\nbad=abc\n");
  // Leading digits count and the rest is dropped, so 12abc gives 12. A value without digits gives
  // 0; the default of 7 is kept for a missing key.
  EXPECT_EQ(GetPrivateProfileIntA("s", "n", 7, file.c_str()), 42u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "x", 7, file.c_str()), 12u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "bad", 7, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("s", "none", 7, file.c_str()), 7u);
}
