/*
 * Exercises the registry calls against a store that is a single file in a temporary folder. Keys
 * and values go in through handles and are read back through new ones, and the file is compared
 * directly where a test must know what was or was not written. Transactions hold back a thread's
 * changes until they are committed. The last two tests cover a damaged file and several processes
 * writing at the same time.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "RegistryFixture.h"
#include "com/Registry.h"

namespace {

using Registry = RegistryFixture;

// Stores a text with its terminating zero, which a REG_SZ size includes. A null name means the
// key's unnamed value.
LONG SetText(HKEY key, LPCSTR name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
}

// Gives the bytes of the file unchanged, so two readings can be compared to prove that nothing was
// written between them.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Registry, KeysAndValuesPersistAndCompareWithoutCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{ABC}\\InprocServer32", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetText(key, nullptr, "/opt/module.ax"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "ThreadingModel", "Both"), ERROR_SUCCESS);
  const DWORD merit = 0x200000;
  ASSERT_EQ(RegSetValueExA(key, "Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), 4),
            ERROR_SUCCESS);
  const BYTE blob[] = {0, 1, 0xFE, 0xFF};
  ASSERT_EQ(RegSetValueExA(key, "Data", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is recognized as such and reported, not used again.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));

  HKEY again = nullptr;
  // The key was created as CLSID\{ABC}\InprocServer32; every part is spelled in another case here.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid\\{abc}\\INPROCSERVER32", 0, KEY_READ, &again),
            ERROR_SUCCESS);
  char text[64];
  // Too small on purpose: the call must refuse, yet say how much room is needed.
  DWORD size = 4, type = 0;
  // An empty name reaches the same unnamed value that was set with a null name.
  EXPECT_EQ(RegQueryValueExA(again, "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_MORE_DATA);
  // "/opt/module.ax" has 14 characters, and the terminator makes 15.
  EXPECT_EQ(size, 15u);  // with the terminator
  // The size is both input and output, so it has to be set to the buffer's size again before each
  // call.
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(again, "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, "/opt/module.ax");
  DWORD number = 0;
  size = 4;
  ASSERT_EQ(
      RegQueryValueExA(again, "merit", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(number, merit);
  BYTE back[8] = {};
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(again, "DATA", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(back, blob, 4), 0);
  EXPECT_EQ(RegQueryValueExA(again, "Missing", nullptr, &type, nullptr, &size),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(again);

  // The store is a file of its own: another process sees the same keys.
  EXPECT_NE(ReadFile(m_store).find("/opt/module.ax"), std::string::npos);

  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
  char name[8];
  DWORD nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(clsid, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Names keep the case in which they were created, even though lookups ignore it.
  EXPECT_STREQ(name, "{ABC}");
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(clsid, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  // RegDeleteKeyA refuses a key that still has keys below it; RegDeleteTreeA removes it together
  // with them.
  EXPECT_EQ(RegDeleteKeyA(clsid, "{ABC}"), static_cast<LONG>(ERROR_ACCESS_DENIED));  // has a subkey
  EXPECT_EQ(RegDeleteTreeA(clsid, "{ABC}"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(clsid, "{ABC}"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(clsid);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{ABC}", 0, KEY_READ, &gone),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(gone, nullptr);
}

// False stands for any failure to open, not only for a missing key. The handle is closed again, so
// calling this leaves nothing open.
bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Many calls as one change: the thread sees its own changes at once, everyone else (another
// thread, the file) only after the commit, and nothing at all without one.
TEST_F(Registry, ATransactionIsWrittenWholeOnCommitAndNotAtAllWithout) {
  auto create = [](const char* path) {
    HKEY key = nullptr;
    const LONG r =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    return r;
  };
  ASSERT_EQ(create("Old\\Sub"), ERROR_SUCCESS);
  // Taken before the transaction, to show later that the file has not changed while it is open.
  const std::string before = ReadFile(m_store);
  bool seenByAnother = true;
  {
    StRegistryTransaction transaction;
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Old"), ERROR_SUCCESS);
    ASSERT_EQ(create("New\\Sub"), ERROR_SUCCESS);
    {
      // The inner commit writes nothing by itself: the file still equals the earlier copy
      // afterwards, and Inner reaches it with the outer commit.
      StRegistryTransaction inner;  // joins the outer one
      ASSERT_EQ(create("Inner"), ERROR_SUCCESS);
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_TRUE(KeyExists("New\\Sub"));
    EXPECT_FALSE(KeyExists("Old"));
    // The other thread looks while the transaction is still open, and join makes sure that it has
    // finished before the commit.
    std::thread([&] { seenByAnother = KeyExists("New"); }).join();
    EXPECT_EQ(ReadFile(m_store), before);
    EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  EXPECT_FALSE(seenByAnother);
  EXPECT_TRUE(KeyExists("New\\Sub"));
  EXPECT_TRUE(KeyExists("Inner"));
  EXPECT_FALSE(KeyExists("Old"));

  const std::string committed = ReadFile(m_store);
  {
    // Without a Commit, leaving the block drops both changes: New is still there and Never was not
    // made.
    StRegistryTransaction abandoned;
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "New"), ERROR_SUCCESS);
    ASSERT_EQ(create("Never"), ERROR_SUCCESS);
  }
  EXPECT_EQ(ReadFile(m_store), committed);
  EXPECT_TRUE(KeyExists("New\\Sub"));
  EXPECT_FALSE(KeyExists("Never"));
}

TEST_F(Registry, DamagedStoreGivesAClearErrorAndIsLeftAlone) {
  {
    std::ofstream out(m_store);
    out << "<registry><key name=\"HKEY_CLASSES_ROOT\"><key";
  }
  // The text breaks off inside a tag. It is kept here to prove that no call repairs or overwrites
  // it.
  const std::string before = ReadFile(m_store);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_NE(RegistryLastErrorText().find("damaged"), std::string::npos) << RegistryLastErrorText();
  // Creating a key would normally write the store. It must fail here too, because writing a new
  // store would destroy what could still be rescued from the damaged one.
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_BADDB);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(ReadFile(m_store), before);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kKeys = 25;
  pid_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    // Each child writes keys that no other child uses, such as Test\P2K7, so a change lost between
    // two writers shows up as a missing key.
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      for (int k = 0; k < kKeys; ++k) {
        const std::string path = "Test\\P" + std::to_string(p) + "K" + std::to_string(k);
        HKEY key = nullptr;
        // A child reports failure only through its exit code. An ASSERT would return into the
        // copied test runner and go on running there.
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
          _exit(1);
        RegCloseKey(key);
      }
      // _exit ends the child without returning from the test, so the fixture's temporary folder is
      // not cleaned up while others still use it.
      _exit(0);
    }
  }
  // All children must have ended before the keys are counted.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY test = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Test", 0, KEY_READ, &test), ERROR_SUCCESS);
  int count = 0;
  // The end of the list is found by the first call that fails; the number of keys is not asked for
  // beforehand.
  for (DWORD i = 0;; ++i) {
    char name[32];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(test, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    ++count;
  }
  RegCloseKey(test);
  // 4 processes with 25 keys each make 100.
  EXPECT_EQ(count, kProcesses * kKeys);
}

}  // namespace
