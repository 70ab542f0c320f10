// Replays the fuzz targets' corpora, regressions included: every input must keep the
// properties its target checks.

#include "fuzz/DescriptionExtensionsCheck.h"
#include "fuzz/MovieReaderCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Feeds each entry of a corpus folder to a check that returns an empty string when the input keeps
// its properties and a description of the failure otherwise. Both tests go through ReplayCorpus
// and differ in folder and check. A failed check does not stop the loop, so one run reports every
// failing input by file name.
template <typename Check>
void ReplayCorpus(const char* folder, Check check) {
  const std::filesystem::path corpus =
      std::filesystem::path(QUORVANE_TEST_DATA) / "corpus" / folder;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(check(bytes), "") << entry.path().filename();
    ++inputs;
  }
  // Without this a folder with no inputs would pass, as the loop would check nothing.
  EXPECT_GT(inputs, 0) << "empty corpus";
}

TEST(MovieReaderCorpus, EveryInputKeepsTheReadersProperties) {
  ReplayCorpus("movie_reader",
               [](std::span<const std::uint8_t> b) { return qtmlcheck::CheckMovieFile(b); });
}

TEST(DescriptionExtensionsCorpus, EveryInputKeepsTheProperties) {
  ReplayCorpus("description_extensions", [](std::span<const std::uint8_t> b) {
    return qtmlcheck::CheckDescriptionExtensions(b);
  });
}

}  // namespace
