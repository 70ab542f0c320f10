/*
 * Checks where the shared and per-user data folders lie, when they fall back to the executable's
 * folder, and how FileExists and DeleteFile treat odd paths. The folder functions follow the
 * environment variables that the fixture sets, so a test steers them by setting those again before
 * the call.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "BasicUtils/Folders.h"
#include "FolderFixture.h"

namespace {

namespace fs = std::filesystem;

using Folders = FolderFixture;

// Linux keeps a link to the running binary here. The slash is added because the folder functions
// answer with a trailing one.
std::string ExeFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

TEST_F(Folders, SharedAndUserFoldersLieBelowTheSystemFolders) {
  EXPECT_EQ(std::string(SharedDataFolder()), common + "/Quorvane G5/");
  EXPECT_EQ(std::string(UserDataFolder()), user + "/Quorvane G5/Common/");
  // The system folders are created, ours are not.
  EXPECT_TRUE(fs::is_directory(common));
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_FALSE(fs::exists(common + "/Quorvane G5"));
  EXPECT_FALSE(fs::exists(user + "/Quorvane G5"));
  EXPECT_EQ(std::string(ExecutableFolder()), ExeFolder());
}

TEST_F(Folders, FolderTheSystemCannotGiveFallsBackToTheExecutableFolder) {
  // Below a regular file the system folder cannot be created, even by root (ENOTDIR).
  Write(root + "/plain", "x");
  ::setenv("XDG_CONFIG_DIRS", (root + "/plain/common").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/plain/user").c_str(), 1);
  // Both functions fall back on their own, each because of its own variable.
  EXPECT_EQ(std::string(SharedDataFolder()), ExeFolder());
  EXPECT_EQ(std::string(UserDataFolder()), ExeFolder());
}

TEST_F(Folders, FolderLongerThan259IsRefusedNotCut) {
  // Pads the system folder so that the whole result has exactly `total` characters.
  auto folderFor = [&](std::size_t total, std::size_t below) {
    std::string folder = root + "/";
    // The 1 stands for the slash between the system folder and ours. For a total of 259 and the 12
    // characters of "Quorvane G5/", the folder gets 246: 246 + 1 + 12 = 259.
    folder += std::string(total - below - folder.size() - 1, 'd');
    return folder;
  };
  // 259 is the longest result accepted and 260 the first refused, so the pair pins the limit from
  // both sides.
  struct Case {
    std::size_t total;
    bool fits;
  } cases[] = {{259, true}, {260, false}};
  for (const Case& c : cases) {
    std::string shared = folderFor(c.total, std::strlen("Quorvane G5/"));
    // The per-user folder has 19 characters below the system folder, so it needs a shorter padding
    // to reach the same total.
    std::string mine = folderFor(c.total, std::strlen("Quorvane G5/Common/"));
    ::setenv("XDG_CONFIG_DIRS", shared.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", mine.c_str(), 1);
    std::string got = SharedDataFolder();
    if (c.fits)
      EXPECT_EQ(got, shared + "/Quorvane G5/") << c.total;
    else
      EXPECT_EQ(got, ExeFolder()) << c.total;
    got = UserDataFolder();
    if (c.fits)
      EXPECT_EQ(got, mine + "/Quorvane G5/Common/") << c.total;
    else
      EXPECT_EQ(got, ExeFolder()) << c.total;
  }
}

TEST_F(Folders, FileExists) {
  Write(root + "/file", "x");
  fs::create_directories(root + "/folder");
  // A socket exists but cannot be opened (ENXIO), whoever asks.
  std::string socketPath = root + "/socket";
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is never written, so the path stays terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // Binding is what creates the socket's entry in the file system.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {"", false},
      {root + "/file", true},
      {root + "/folder", true},  // no folder opens as a file
      {socketPath, true},
      {root + "/missing", false},
      {root + "/no/such", false},
      {root + "/file/below", false},
      {root + "/" + std::string(300, 'n'), false},  // too long to name a file
  };
  // The socket case fails if existence is judged by opening the file; a path that leads through a
  // regular file counts as missing.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.path.c_str()), c.exists) << c.path;
  EXPECT_FALSE(FileExists(nullptr));
  ::close(s);
}

TEST_F(Folders, DeleteFile) {
  Write(root + "/gone", "x");
  DeleteFile((root + "/gone").c_str());
  EXPECT_FALSE(fs::exists(root + "/gone"));
  // Null and a missing file are silently accepted; the test only shows that the calls return.
  DeleteFile(nullptr);
  DeleteFile((root + "/never").c_str());
}

}  // namespace
