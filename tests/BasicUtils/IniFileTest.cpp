/*
 * Checks which file CIniFile reads: the one given to SetPath or, when that lies below the shared
 * data folder, a per-user file of the same relative name if it exists. Reads happen at call time,
 * so files written or paths changed later take effect on the next read.
 */
#include <string>

#include "BasicUtils/Folders.h"
#include "BasicUtils/IniFile.h"
#include "FolderFixture.h"

namespace {

class IniFile : public FolderFixture {
 protected:
  void SetUp() override {
    FolderFixture::SetUp();
    shared = common + "/Quorvane G5/";
    perUser = user + "/Quorvane G5/Common/";
  }
  std::string shared, perUser;
};

TEST_F(IniFile, PerUserPathFollowsTheSharedFolder) {
  CIniFile ini;
  EXPECT_STREQ(ini.Path(), "");
  EXPECT_STREQ(ini.UserPath(), "");
  struct Case {
    std::string path;
    std::string userPath;
  } cases[] = {
      {shared + "etc.ini", perUser + "etc.ini"},
      {shared + "sub/etc.ini", perUser + "sub/etc.ini"},
      {root + "/elsewhere/etc.ini", ""},
      {common + "/quorvane g5/etc.ini", ""},  // the prefix is compared with case
  };
  // One object takes all paths in turn, so the last two cases also show that an earlier per-user
  // path is cleared.
  for (const Case& c : cases) {
    EXPECT_TRUE(ini.SetPath(c.path.c_str()));
    EXPECT_EQ(ini.Path(), c.path);
    EXPECT_EQ(ini.UserPath(), c.userPath) << c.path;
  }
}

TEST_F(IniFile, OverLongPathsAreRefusedNotCut) {
  CIniFile ini;
  // Pads the path to exactly 259 characters; the matching per-user path would have 264.
  std::string longest = shared + std::string(259 - shared.size(), 'n');
  ASSERT_TRUE(ini.SetPath(longest.c_str()));
  EXPECT_EQ(ini.Path(), longest);
  // The per-user folder is longer than the shared one, so the override cannot be named.
  EXPECT_STREQ(ini.UserPath(), "");

  // A refused path also clears the previous one, so the read below finds no file and gives the
  // default.
  EXPECT_FALSE(ini.SetPath((longest + "x").c_str()));
  EXPECT_STREQ(ini.Path(), "");
  EXPECT_STREQ(ini.UserPath(), "");
  EXPECT_STREQ(ini.ReadString("ffMpeg", "Encoder", "none"), "none");
  EXPECT_FALSE(ini.SetPath(nullptr));
}

TEST_F(IniFile, PerUserFileWinsWheneverItExists) {
  Write(shared + "etc.ini", "[ffMpeg]\nEncoder=/opt/shared\nOther=primary\n");
  CIniFile ini;
  ini.SetPath((shared + "etc.ini").c_str());
  CIniSetting encoder("ffMpeg", "Encoder", ini);
  EXPECT_STREQ(encoder.GetString(nullptr), "/opt/shared");

  Write(perUser + "etc.ini", "[ffMpeg]\nOther=user\n");
  // The per-user file replaces the shared one as a whole; keys it lacks are not looked up there.
  EXPECT_STREQ(encoder.GetString(nullptr), "");  // the primary file is not consulted
  EXPECT_STREQ(encoder.GetString("fallback"), "fallback");
  EXPECT_STREQ(ini.ReadString("ffMpeg", "Other", nullptr), "user");

  // Outside the shared folder only the given file is read.
  Write(root + "/own.ini", "[ffMpeg]\nEncoder=/opt/own\n");
  // A decoy: it would be read if the per-user folder applied to every path.
  Write(perUser + "own.ini", "[ffMpeg]\nEncoder=/opt/wrong\n");
  ini.SetPath((root + "/own.ini").c_str());
  // The setting refers to ini and so follows its new path.
  EXPECT_STREQ(encoder.GetString(nullptr), "/opt/own");
}

TEST_F(IniFile, MissingValuesGiveTheDefaultAndLongValuesAreCut) {
  Write(shared + "etc.ini", "[ffMpeg]\nLong=" + std::string(1500, 'v') + "\n");
  CIniFile ini;
  ini.SetPath((shared + "etc.ini").c_str());
  // The value is cut to its first 1023 characters, unlike paths, which are refused.
  EXPECT_EQ(std::string(ini.ReadString("ffMpeg", "Long", nullptr)), std::string(1023, 'v'));
  EXPECT_STREQ(ini.ReadString("ffMpeg", "Missing", "d"), "d");
  // A null default reads as "", never as null.
  EXPECT_STREQ(ini.ReadString("NoSection", "Long", nullptr), "");
  EXPECT_STREQ(ini.ReadString(nullptr, "Long", "d"), "d");
  ini.SetPath((shared + "absent.ini").c_str());
  EXPECT_STREQ(ini.ReadString("ffMpeg", "Long", "d"), "d");
}

}  // namespace
