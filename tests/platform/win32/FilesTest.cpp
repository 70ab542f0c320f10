// File calls and their Windows error codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>

#include "support/TempFolder.h"
#include "win32/Files.h"

// Each row must fail to open and leave its own error. A missing file and a missing folder on the
// way to it are told apart.
TEST(Win32Files, OpenFailuresGiveWindowsErrors) {
  CTempFolder folder;
  const std::string file = folder.Write("file", "x");
  struct Case {
    std::string path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  // The long path has 261 characters, one more than MAX_PATH. The last row uses a file that exists
  // and can be read, so only the disposition of 99 can be at fault.
  const Case cases[] = {
      {folder.File("missing"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {folder.File("nofolder/missing"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {folder.File("nofolder/new"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {file + "/below", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},  // ENOTDIR
      {file, GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {folder.Path(), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder
      {folder.Path(), GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"/" + std::string(MAX_PATH, 'x'), GENERIC_READ, OPEN_EXISTING, ERROR_FILENAME_EXCED_RANGE},
      {file, GENERIC_READ, 99, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so an error left by the row before cannot pass for this one.
    SetLastError(0);
    HANDLE h =
        CreateFileA(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    // Reached only when a check above has failed; it keeps that row from leaking a handle.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

// Follows one file pointer through writing, seeking and reading, then opens the file again to
// compare the dispositions.
TEST(Win32Files, WriteReadSeekAndSize) {
  CTempFolder folder;
  const std::string path = folder.File("data.bin");
  HANDLE h =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 11);
  LARGE_INTEGER to{}, at{};
  to.QuadPart = 6;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, 6);
  char buffer[16] = {};
  // From offset 6 only 5 of the 11 bytes remain, fewer than the 16 asked for, so n and not the
  // buffer size gives the length.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // short read at the end is success
  EXPECT_EQ(std::string(buffer, n), "world");
  // The end of the file is a success with a count of 0, not an error, so a read loop must stop on
  // the count.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  to.QuadPart = -3;
  // Three back from the end of 11 is 8.
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
  EXPECT_EQ(at.QuadPart, 8);
  to.QuadPart = -100;
  // Counted from 8, this would be -92.
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // OPEN_ALWAYS keeps the contents and says the file existed; CREATE_ALWAYS empties it.
  h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  // The open succeeded, yet the last error is set. It has to be read before another call can
  // change it.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 11);
  CloseHandle(h);
  h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0);
  CloseHandle(h);
}

// On Linux a write to /dev/full fails for lack of space, so no real disk has to be filled.
TEST(Win32Files, FullDiskIsReported) {
  HANDLE h = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A value other than 0, so the 0 below must come from the failing call.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  CTempFolder folder;
  // The source never ends, so the copy can stop only at the failing write. Cleaning up after it
  // must leave the target alone, as it is a device and not a partial file.
  EXPECT_FALSE(CopyFileA("/dev/zero", "/dev/full", FALSE));  // never deletes the device
  // INVALID_FILE_ATTRIBUTES has all bits set, so a clear folder bit also proves that the device is
  // still there.
  EXPECT_EQ(GetFileAttributesA("/dev/full") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Win32Files, AttributesDeleteAndFolders) {
  CTempFolder folder;
  const std::string file = folder.Write("file", "x");
  EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(GetFileAttributesA(folder.Path().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA(folder.File("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(folder.File("no/missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_FALSE(DeleteFileA(folder.Path().c_str()));  // a folder is no file
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const std::string fifo = folder.File("fifo");  // nor is a device or a pipe
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(DeleteFileA(fifo.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Refusing is not enough: the pipe must still exist afterwards.
  EXPECT_TRUE(std::filesystem::exists(fifo));
  ASSERT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  const std::string sub = folder.File("sub");
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  const std::string a = folder.Write("sub/a", "first");
  const std::string b = folder.Write("sub/b", "second");
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));  // never replaces
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // TRUE refuses an existing target, while FALSE in the next call replaces it.
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  // Both files are still in the folder, since the move failed and a copy leaves its source.
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}
