// Replays the export settings fuzz target's corpus, regressions included: every input must
// keep the settings reader's properties.

#include "fuzz/ExportSettingsCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TEST(ExportSettingsCorpus, EveryInputKeepsTheReadersProperties) {
  const std::filesystem::path corpus =
      std::filesystem::path(QUORVANE_TEST_DATA) / "corpus" / "export_settings";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(qtmlcheck::CheckExportSettings(bytes), "") << entry.path().filename();
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "empty corpus";
}
