/*
 * Base class for tests that read or write below those folders; a subclass with its own SetUp must
 * call this one first, since the paths are empty until then.
 */
#pragma once
// Points the application-data folders at a fresh temporary tree for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Made());
    // Only root exists at this point; common and user are just names until something creates them.
    root = m_folder.Path().string();
    common = root + "/common";
    user = root + "/user";
    ::setenv("XDG_CONFIG_DIRS", (common + ":/etc/xdg").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  CTempFolder m_folder{"basicutils"};
  std::string root, common, user;
};
