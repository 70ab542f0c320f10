#pragma once
// Points the application-data folders at a fresh temporary tree for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class FolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/basicutils-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    common = root + "/common";
    user = root + "/user";
    ::setenv("XDG_CONFIG_DIRS", (common + ":/etc/xdg").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }

  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root, common, user;
};
