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
    m_folder = m_temp.Path().string();
    m_store = m_folder + "/registry.xml";
    setenv("QUORVANE_REGISTRY", m_store.c_str(), 1);
  }
  void TearDown() override { unsetenv("QUORVANE_REGISTRY"); }
  CTempFolder m_temp{"quorvane-registry"};
  std::string m_folder;
  std::string m_store;
};
