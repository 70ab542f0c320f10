// `converter convert` onto a device that fills: a sweep of small tmpfs mounts, from a few
// kilobytes to past the output's size (or, where no tmpfs can be mounted, the same sweep under
// a file-size limit). Each run either succeeds with a file that decodes completely or fails
// saying why, and leaves the folder as it was: the file it would have replaced included.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ConversionCheck.h"

namespace {
namespace fs = std::filesystem;
using namespace e2e;

constexpr char kOld[] = "the file --overwrite would replace\n";

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The converter, under a limit on the size of the files it writes (0: none).
SRun RunLimited(std::vector<std::string> argv, std::size_t limit) {
  if (limit > 0) argv.insert(argv.begin(), {"prlimit", "--fsize=" + std::to_string(limit), "--"});
  return Run(argv);
}

TEST(DiskFull, EveryRunSucceedsWholeOrFailsSayingWhyAndLeavesNothing) {
  const std::string input = Make(
      "disk_full_1s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f",
                           "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
                           "mpeg4", "-q:v", "4", "-c:a", "aac"});
  const std::string reference = NewFolder("disk_full_reference");
  ASSERT_EQ(Converter({"--output", reference, input}).exitCode, 0);
  const auto outputSize = fs::file_size(reference + "/disk_full_1s.mp4");

  // Sizes from a few kilobytes to past the output's, closest together around its end.
  std::vector<std::size_t> sizes;
  for (std::size_t k = 4; k * 1024 < outputSize / 2; k += 8) sizes.push_back(k * 1024);
  for (std::size_t s = outputSize / 2; s < outputSize + 24 * 1024; s += 4 * 1024)
    sizes.push_back(s);

  // The file-size limit always; tmpfs devices too where this process may mount them (root in a
  // container without the right may not).
  const std::string probe = NewFolder("disk_full_probe");
  const bool canMount = ::mount("tmpfs", probe.c_str(), "tmpfs", 0, "size=64k") == 0;
  if (canMount) ::umount(probe.c_str());
  for (const bool tmpfs : {false, true}) {
    if (tmpfs && !canMount) {
      std::cout << "no tmpfs can be mounted here: the file-size limit stands in\n";
      continue;
    }
    SCOPED_TRACE(tmpfs ? "tmpfs" : "file-size limit");
    std::atomic<std::size_t> next{0};
    std::atomic<int> succeeded{0}, failed{0};
    auto sweep = [&] {
      for (std::size_t i; (i = next++) < sizes.size();) {
        const std::size_t size = sizes[i];
        SCOPED_TRACE("room for " + std::to_string(size) + " bytes");
        const std::string folder =
            NewFolder("disk_full_" + std::string(tmpfs ? "tmpfs_" : "limit_") + std::to_string(i));
        const std::string output = folder + "/disk_full_1s.mp4";
        if (tmpfs) {
          // tmpfs counts whole pages, the old file's too.
          const std::string options = "size=" + std::to_string((size + 4095) / 4096 * 4096 + 4096);
          ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()), 0);
        }
        std::ofstream(output) << kOld;
        const SRun r =
            RunLimited({Bin("converter"), "convert", "--overwrite", "--output", folder, input},
                       tmpfs ? 0 : size);
        if (r.exitCode == 0) {
          ++succeeded;
          EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"disk_full_1s.mp4"});
          std::string errors;
          EXPECT_TRUE(DecodesCleanly(output, errors)) << errors;
          const SStreams s = ReadStreams(output);
          EXPECT_NEAR(s.duration, 1.0, 0.1);
          EXPECT_GE(s.video, 0);
          EXPECT_GE(s.audio, 0);
        } else {
          ++failed;
          EXPECT_EQ(r.exitCode, 1) << r.err;
          EXPECT_NE(r.err.find(tmpfs ? "no space left" : "largest file"), std::string::npos)
              << r.err;
          EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"disk_full_1s.mp4"});
          EXPECT_EQ(Text(output), kOld) << "the file it would have replaced stays";
        }
        if (tmpfs) ::umount(folder.c_str());
      }
    };
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t) runners.emplace_back(sweep);
    for (std::thread& t : runners) t.join();
    std::cout << (tmpfs ? "tmpfs" : "file-size limit") << ", " << sizes.size() << " sizes up to "
              << sizes.back() << " bytes (the output has " << outputSize << "): " << succeeded
              << " converted, " << failed << " failed as they should\n";
    EXPECT_GT(succeeded, 0) << "the largest devices hold the file";
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
