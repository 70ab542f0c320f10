// LoadLibraryA's search order, the stand-in Kernel32 and module paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "support/TempFolder.h"
#include "win32/Library.h"

namespace {

// Two copies of win32probe.so are used, one in this folder and one in the folder below. This
// constant must stay first, because kDllDir is built from it during start-up.
const std::string kBin = QUORVANE_BIN_DIR;
const std::string kDllDir = kBin + "/win32-dlldir";

using ProbeFn = int (*)();

// Tells the copies apart by calling into the loaded image: 1 for the one beside the executable, 2
// for the one in the DLL directory. A module without the entry gives -1, which matches neither.
int Where(HMODULE module) {
  auto probe = reinterpret_cast<ProbeFn>(GetProcAddress(module, "ProbeWhere"));
  return probe == nullptr ? -1 : probe();
}

// Fetches the function by name from the Kernel32 module, so the search tests also go through
// LoadLibraryA and GetProcAddress.
PFN_SetDllDirectoryA SetDllDirectoryFn() {
  return reinterpret_cast<PFN_SetDllDirectoryA>(
      GetProcAddress(LoadLibraryA("KERNEL32.DLL"), "SetDllDirectoryA"));
}

// A count of zero means failure and becomes an empty string, which cannot equal an expected path.
std::string ModulePath(HMODULE module) {
  char path[MAX_PATH];
  return GetModuleFileNameA(module, path, MAX_PATH) > 0 ? path : "";
}

}  // namespace

TEST(Win32Library, Kernel32AnswersSetDllDirectoryOnly) {
  for (const char* name : {"Kernel32.dll", "kernel32.dll", "KERNEL32.DLL"}) {
    HMODULE kernel = LoadLibraryA(name);
    ASSERT_NE(kernel, nullptr) << name;
    EXPECT_NE(GetProcAddress(kernel, "SetDllDirectoryA"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "LoadLibraryA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(kernel));
  }
  // Different spellings of the name give one and the same handle.
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), LoadLibraryA("Kernel32.dll"));
}

TEST(Win32Library, SearchesDllDirectoryThenExecutableFolderThenDefault) {
  PFN_SetDllDirectoryA setDllDirectory = SetDllDirectoryFn();
  ASSERT_NE(setDllDirectory, nullptr);

  // No DLL directory has been set in this test yet, so the copy beside the executable is found.
  HMODULE besideExe = LoadLibraryA("win32probe.so");
  ASSERT_NE(besideExe, nullptr);
  EXPECT_EQ(Where(besideExe), 1);
  EXPECT_EQ(ModulePath(besideExe), kBin + "/win32probe.so");

  ASSERT_TRUE(setDllDirectory(kDllDir.c_str()));
  // The same bare name now loads a second image, because the DLL directory is searched first. Both
  // images stay loaded side by side.
  HMODULE fromDllDir = LoadLibraryA("win32probe.so");
  ASSERT_NE(fromDllDir, nullptr);
  EXPECT_EQ(Where(fromDllDir), 2);
  EXPECT_EQ(ModulePath(fromDllDir), kDllDir + "/win32probe.so");
  // With two images of this name loaded, the lookup gives the one from the DLL directory now in
  // force.
  EXPECT_EQ(GetModuleHandleA("win32probe.so"), fromDllDir);

  // A folder without the library falls through to the executable's folder.
  CTempFolder empty;
  ASSERT_TRUE(setDllDirectory(empty.Path().c_str()));
  HMODULE again = LoadLibraryA("win32probe.so");
  EXPECT_EQ(again, besideExe);  // one loaded image, counted
  // Null takes the directory setting away again; left in place, it would keep steering later loads
  // by bare name towards the temporary folder.
  ASSERT_TRUE(setDllDirectory(nullptr));

  // Neither folder has the C library: dlopen's own search finds it.
  HMODULE libc = LoadLibraryA("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);

  // Four loads need four frees. besideExe and again are the same handle, which was counted twice.
  for (HMODULE m : {besideExe, fromDllDir, again, libc}) EXPECT_TRUE(FreeLibrary(m));
}

TEST(Win32Library, FailuresGiveWindowsErrors) {
  EXPECT_EQ(LoadLibraryA("no-such-library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A bare name that is not found anywhere reports a missing module, while a path whose folder
  // does not exist reports a missing path.
  EXPECT_EQ(LoadLibraryA("/no/such/folder/lib.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  CTempFolder folder;
  const std::string fake = folder.Write("fake.so", "not an ELF image");
  EXPECT_EQ(LoadLibraryA(fake.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

  HMODULE probe = LoadLibraryA((kBin + "/win32probe.so").c_str());
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(GetProcAddress(probe, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeLibrary(probe);

  // A library cut short (a failed copy, a full disk during an install): the loader would map
  // its segments past the end of the file and the process would die touching them.
  std::ifstream whole(kBin + "/win32probe.so", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string image((std::istreambuf_iterator<char>(whole)),
                          std::istreambuf_iterator<char>());
  // Cuts at three depths: 64 bytes is just the length of a 64-bit ELF header, the others keep more
  // of the content. The cut at 5000 needs a probe larger than that, as substr returns the whole
  // image when it is shorter.
  for (const std::size_t cut : {std::size_t{64}, std::size_t{5000}, image.size() / 2}) {
    SCOPED_TRACE(cut);
    const std::string cutShort =
        folder.Write("cut" + std::to_string(cut) + ".so", image.substr(0, cut));
    EXPECT_EQ(LoadLibraryA(cutShort.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  }

  PFN_SetDllDirectoryA setDllDirectory = SetDllDirectoryFn();
  // The slash and 260 more characters make 261, past MAX_PATH even before the terminator.
  const std::string tooLong = "/" + std::string(MAX_PATH, 'x');
  EXPECT_FALSE(setDllDirectory(tooLong.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Win32Library, ModuleFileNames) {
  char exe[PATH_MAX];
  // readlink does not write a terminator, so one byte is held back for the line that adds it.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  EXPECT_EQ(ModulePath(nullptr), exe);
  EXPECT_EQ(ModulePath(GetModuleHandleA(nullptr)), exe);

  // The full path or nothing.
  char small[8] = "xxxxxxx";
  // The buffer starts full of x, so the empty string below shows that a failed call clears it and
  // leaves no cut-off path.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, "");

  // A module finds its own handle from an address inside it.
  HMODULE probe = LoadLibraryA("win32probe.so");
  ASSERT_NE(probe, nullptr);
  HMODULE fromAddress = nullptr;
  // The flags make the third argument an address inside the module instead of a name, and leave
  // the reference count alone. One FreeLibrary therefore balances the one load.
  ASSERT_TRUE(GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(GetProcAddress(probe, "ProbeWhere")), &fromAddress));
  EXPECT_EQ(fromAddress, probe);
  FreeLibrary(probe);
  // The Kernel32 handle has no file of that name behind it; its path leads to libwin32.so.
  EXPECT_NE(ModulePath(LoadLibraryA("kernel32.dll")).find("libwin32.so"), std::string::npos);
}
