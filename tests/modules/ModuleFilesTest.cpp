// What every built filter module shows to the dynamic linker: the four entry points and the
// self-registration marker, and no dependency on FFmpeg.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/RunCommand.h"

namespace {

// The parameter is a module's file name within the build folder.
class ModuleFilesTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Path() const { return std::string(QUORVANE_BIN_DIR) + "/" + GetParam(); }
};

TEST_P(ModuleFilesTest, ExportsOnlyTheEntryPointsAndTheMarker) {
  // Each defined symbol is printed as address, kind and name, which the loop reads as three words;
  // only the name is kept.
  std::istringstream lines(RunCommand("nm -D --defined-only '" + Path() + "'"));
  std::set<std::string> names;
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer",
                                          "OLESelfRegister"};
  // Set equality fails on a missing entry point and on an extra exported symbol alike.
  EXPECT_EQ(names, expected);
}

TEST_P(ModuleFilesTest, NeedsNoFFmpegLibrary) {
  const std::string dynamic = RunCommand("readelf -d '" + Path() + "'");
  // Guards the loop below: empty output from a failed readelf would otherwise pass every search.
  ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  // Prefixes match by substring, so "libav" covers both libavcodec and libavformat.
  for (const char* library : {"libav", "libsw", "encbridge"})
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleFilesTest, ::testing::Values(QUORVANE_MODULE_FILES),
                         [](const auto& info) {
                           // Test names may not contain a dot, so the extension is cut:
                           // "pspexport.ax" becomes "pspexport".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
