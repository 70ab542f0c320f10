// QUORVANE_QTML names the library to load, wherever it is.

#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Must stay above kCopy, which is built from it: globals of one file are initialised in the order
// they are defined.
const CTempFolder kFolder("qtml-path");
const std::filesystem::path kCopy = kFolder.Path() / "renamed-qtml.so";

// Set before any call loads the library.
struct LibraryElsewhere : ::testing::Environment {
  void SetUp() override {
    ASSERT_TRUE(kFolder.Made());
    // The copy has another name and folder, so a load by the usual name could not pass the path
    // check below.
    std::filesystem::copy_file(std::filesystem::path(QUORVANE_BIN_DIR) / "qtmlclient.so", kCopy,
                               std::filesystem::copy_options::overwrite_existing);
    setenv("QUORVANE_QTML", kCopy.c_str(), 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryElsewhere);

TEST(QtmlPath, TheNamedLibraryIsLoaded) {
  // This first call into the library comes after SetUp has set the variable.
  EXPECT_EQ(InitializeQTML(0), noErr);
  EXPECT_TRUE(QTMLClientIsAvailable());
  EXPECT_EQ(std::string(QTMLClientPath()), kCopy.string());
  TerminateQTML();
}

}  // namespace
