// Shell folders over the XDG conventions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "win32/ShellFolders.h"

namespace {

// A missing path and a plain file both give false; a symbolic link is judged by its target.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Answer {
  HRESULT hr;
  std::string path;
};

// Reads the buffer on success only, so a failure shows as an empty path beside its code. The
// argument may carry CSIDL_FLAG_CREATE along with the folder number.
Answer Folder(int csidl) {
  char path[MAX_PATH];
  const HRESULT hr = SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return {hr, SUCCEEDED(hr) ? path : ""};
}

}  // namespace

TEST(Win32ShellFolders, FollowXdgVariablesAndDefaults) {
  CTempFolder home;
  // With HOME in a temporary folder, the expected defaults can be spelled out from a known root.
  StEnv h("HOME", home.Path().c_str());
  {
    StEnv a("XDG_CONFIG_HOME", nullptr);
    StEnv b("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(Folder(CSIDL_APPDATA).path, home.File(".config"));
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA).path, "/etc/xdg");
    EXPECT_EQ(Folder(CSIDL_MYMUSIC).path, home.File("Music"));
    EXPECT_EQ(Folder(CSIDL_MYVIDEO).path, home.File("Videos"));
  }
  {
    const std::string config = home.File("cfg");
    StEnv a("XDG_CONFIG_HOME", (config + "/").c_str());  // the trailing separator is dropped
    // The list is separated by colons. The first entry is skipped for being relative, and etc1
    // then wins over /etc2 by its position.
    StEnv b("XDG_CONFIG_DIRS", ("relative:" + home.File("etc1") + ":/etc2").c_str());
    EXPECT_EQ(Folder(CSIDL_APPDATA).path, config);
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA).path, home.File("etc1"));  // the first absolute one
  }
  {
    // A relative value counts as if the variable were not set, so the default under HOME returns.
    StEnv a("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ(Folder(CSIDL_APPDATA).path, home.File(".config"));
  }
  EXPECT_EQ(Folder(0x77).hr, E_INVALIDARG);
}

TEST(Win32ShellFolders, UserDirsFile) {
  CTempFolder home;
  StEnv h("HOME", home.Path().c_str());
  // The user-dirs.dirs file is looked up in the configuration folder, so this variable is pointed
  // at the folder the test writes to. $HOME inside the file expands to the same place.
  StEnv c("XDG_CONFIG_HOME", home.Path().c_str());
  home.Write("user-dirs.dirs",
             "# written by the desktop\n"
             "XDG_MUSIC_DIR=\"$HOME/Mus ik\"\n"
             "XDG_VIDEOS_DIR=\"/srv/films\"\n"
             "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n");
  EXPECT_EQ(Folder(CSIDL_MYMUSIC).path, home.File("Mus ik"));
  EXPECT_EQ(Folder(CSIDL_MYVIDEO).path, "/srv/films");
  // The entry in the file is relative and is ignored, which leaves the default name under HOME.
  EXPECT_EQ(Folder(CSIDL_PERSONAL).path, home.File("Documents"));
}

TEST(Win32ShellFolders, CreateFlagCreatesTheFolder) {
  CTempFolder home;
  // Neither a nor b exists yet, so creating this folder means creating its parents too.
  const std::string config = home.File("a/b/config");
  StEnv c("XDG_CONFIG_HOME", config.c_str());
  // Without the create flag the answer is a path and S_OK even though no such folder exists.
  Answer plain = Folder(CSIDL_APPDATA);
  EXPECT_EQ(plain.hr, S_OK);
  EXPECT_FALSE(IsFolder(config));
  Answer created = Folder(CSIDL_APPDATA | CSIDL_FLAG_CREATE);
  EXPECT_EQ(created.hr, S_OK);
  EXPECT_TRUE(IsFolder(config));

  // A file where a folder should be cannot be created over, even by root.
  home.Write("file", "x");
  // The parent of sub is the plain file just written, so no folder can be made below it and the
  // call reports a missing path.
  StEnv d("XDG_CONFIG_HOME", home.File("file/sub").c_str());
  EXPECT_EQ(Folder(CSIDL_APPDATA | CSIDL_FLAG_CREATE).hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(Win32ShellFolders, PathThatDoesNotFitIsRefused) {
  const std::string longest = "/" + std::string(MAX_PATH - 2, 'x');  // 259 characters: fits
  // 260 characters fill MAX_PATH completely and leave no room for the terminator.
  const std::string tooLong = longest + "y";
  {
    StEnv c("XDG_CONFIG_HOME", longest.c_str());
    EXPECT_EQ(Folder(CSIDL_APPDATA).path, longest);
  }
  StEnv c("XDG_CONFIG_HOME", tooLong.c_str());
  // Calls the function directly because Folder hides the buffer on failure. The text put in first
  // shows that a refusal empties the buffer.
  char path[MAX_PATH] = "untouched";
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path),
            HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_STREQ(path, "");
}
