#pragma once
// Points the registry at a fresh store in a temporary folder for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempFolder.h"

class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Made());
    folder_ = m_temp.Path().string();
    store_ = folder_ + "/registry.xml";
    setenv("QUORVANE_REGISTRY", store_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QUORVANE_REGISTRY"); }
  CTempFolder m_temp{"quorvane-registry"};
  std::string folder_;
  std::string store_;
};
