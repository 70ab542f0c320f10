// Replays the fuzz target's corpus: every input must keep the writer's properties.
#include "tags/fuzz/Mp4TagWriterCheck.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// CheckOneFile returns an empty string when all properties hold and otherwise a text that becomes
// the failure message.
TEST(Mp4TagWriterCorpusTest, EveryCorpusInputKeepsTheWritersProperties) {
  const std::filesystem::path corpus =
      std::filesystem::path(QUORVANE_TEST_DATA) / "corpus" / "mp4_writer";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  // Without this flag a directory with no regular files would pass with nothing checked.
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    any = true;
    EXPECT_EQ(mp4check::CheckOneFile(ReadAll(entry.path().string())), "")
        << entry.path().filename();
  }
  EXPECT_TRUE(any) << "empty corpus";
}

}  // namespace
