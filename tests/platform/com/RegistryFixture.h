#pragma once
// Points the registry at a fresh store in a temporary folder for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvane-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    store_ = folder_ + "/registry.xml";
    setenv("QUORVANE_REGISTRY", store_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORVANE_REGISTRY");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  std::string store_;
};
