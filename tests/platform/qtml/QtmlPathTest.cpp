// QUORVANE_QTML names the library to load, wherever it is.

#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path kCopy = std::filesystem::temp_directory_path() /
                                    ("qtml_path_" + std::to_string(getpid())) / "renamed-qtml.so";

// Set before any call loads the library.
struct LibraryElsewhere : ::testing::Environment {
  void SetUp() override {
    std::filesystem::create_directories(kCopy.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QUORVANE_BIN_DIR) / "qtmlclient.so", kCopy,
                               std::filesystem::copy_options::overwrite_existing);
    setenv("QUORVANE_QTML", kCopy.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(kCopy.parent_path()); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryElsewhere);

TEST(QtmlPath, TheNamedLibraryIsLoaded) {
  EXPECT_EQ(InitializeQTML(0), noErr);
  EXPECT_TRUE(QTMLClientIsAvailable());
  EXPECT_EQ(std::string(QTMLClientPath()), kCopy.string());
  TerminateQTML();
}

}  // namespace
