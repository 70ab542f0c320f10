#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "BridgeFixture.h"
#include "ffmpeg/ffMpegBridge.h"

namespace {

using Loader = BridgeFixture;

TEST_F(Loader, WithoutEtcIniTheBridgeIsFoundByItsBareName) {
  CffMpegBridge bridge;
  EXPECT_STREQ(bridge.Path(), "encbridge.so");
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), &bridge);
  ASSERT_TRUE(bridge.Bind());  // the real one, beside the executable
  EXPECT_EQ(ff_av_rescale_q(3600, EBRational{1, 90000}, EBRational{1, 1000}), 40);
  EXPECT_EQ(LoadLibraryA("bridgemarker.so"), nullptr);  // no search folder was set
}

TEST_F(Loader, AnIniWithoutTheKeyGivesTheBareNameToo) {
  WriteIni("[ffMpeg]\nOther=x\n[Else]\nEncoder=/nowhere\n");
  CffMpegBridge bridge;
  EXPECT_STREQ(bridge.Path(), "encbridge.so");
}

TEST_F(Loader, TheConfiguredFolderGivesTheLibraryAndTheSearchFolder) {
  SetEncoder(Stubs("full"));
  CffMpegBridge bridge;
  EXPECT_EQ(bridge.Path(), Stubs("full") + "/encbridge.so");
  EXPECT_FALSE(bridge.Tried());  // nothing loaded before the first call
  ASSERT_TRUE(bridge.Bind());
  EXPECT_EQ(ff_av_rescale_q(5, EBRational{1, 2}, EBRational{1, 3}), 1005);
  EBPacket pkt{};
  ff_av_init_packet(&pkt);
  EXPECT_EQ(pkt.flags, 77);
  HMODULE marker = LoadLibraryA("bridgemarker.so");
  EXPECT_NE(marker, nullptr);
  if (marker) FreeLibrary(marker);
}

TEST_F(Loader, TheUsersCopyOfEtcIniWins) {
  SetEncoder(Stubs("partial"));
  SetEncoder(Stubs("full") + "/", true);  // a trailing separator is not doubled
  CffMpegBridge bridge;
  EXPECT_EQ(bridge.Path(), Stubs("full") + "/encbridge.so");
  EXPECT_TRUE(bridge.Bind());
}

TEST_F(Loader, AFolderWhosePathWouldNotFitIsRefused) {
  // 259 characters with the name: one too many once the separator is added.
  std::string folder = "/" + std::string(259 - 1 - 1 - std::strlen("encbridge.so"), 'f');
  ASSERT_EQ(folder.size() + 1 + std::strlen("encbridge.so"), 259u);
  folder += "g";
  SetEncoder(folder);
  CffMpegBridge bridge;
  EXPECT_STREQ(bridge.Path(), "");
  EXPECT_FALSE(bridge.Bind());
  EXPECT_TRUE(bridge.Tried());
  EXPECT_EQ(bridge.Module(), nullptr);
  EXPECT_EQ(ff_av_rescale_q(5, EBRational{1, 2}, EBRational{1, 3}), 0);
}

TEST_F(Loader, AFolderWhosePathFitsExactlyIsUsed) {
  std::string folder = root_.string() + "/";
  folder += std::string(259 - 1 - std::strlen("encbridge.so") - folder.size(), 'd');
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(Stubs("full") + "/encbridge.so", folder + "/encbridge.so");
  SetEncoder(folder);
  CffMpegBridge bridge;
  EXPECT_EQ(std::strlen(bridge.Path()), 259u);
  EXPECT_TRUE(bridge.Bind());
}

// Calls one free function with zero arguments and expects its zero result.
template <typename R, typename... Args>
void ExpectZeroResult(const char* name, R (*function)(Args...)) {
  if constexpr (std::is_void_v<R>) {
    function(Args{}...);
  } else {
    const R result = function(Args{}...);
    const R zero{};
    EXPECT_EQ(std::memcmp(&result, &zero, sizeof result), 0) << name;
  }
}

// Every free function and its zero result; run when no call may reach the library.
void ExpectZeroResults() {
#define EB_BOUND(ret, name, params, args) ExpectZeroResult(#name, &name);
#include "encbridge/encbridge_entries.inc"
  int dummy = 0;
  void* pointer = &dummy;
  ff_av_freep(&pointer);
  EXPECT_EQ(pointer, &dummy);
  EBPacket pkt{};
  ff_av_init_packet(&pkt);
  EXPECT_EQ(pkt.flags, 0);
}

TEST_F(Loader, WithoutABridgeEveryFunctionGivesItsZeroResult) {
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), nullptr);
  ExpectZeroResults();
}

TEST_F(Loader, ALibraryLackingOneEntryIsNeverCalled) {
  SetEncoder(Stubs("partial"));
  CffMpegBridge bridge;
  EXPECT_FALSE(bridge.Bind());
  EXPECT_NE(bridge.Module(), nullptr);
  EXPECT_NE(bridge.Bound().ff_guess_format, nullptr);  // found, so not looked up again
  EXPECT_EQ(bridge.Bound().ff_av_write_trailer, nullptr);
  ExpectZeroResults();
  EXPECT_FALSE(bridge.Bind());
  EXPECT_EQ(StubValue(Stubs("partial"), "stub_calls"), 0);
}

TEST_F(Loader, AFailedLoadIsNotRetried) {
  std::filesystem::path folder = root_ / "later";
  std::filesystem::create_directories(folder);
  SetEncoder(folder.string());
  CffMpegBridge bridge;
  EXPECT_FALSE(bridge.Bind());
  EXPECT_TRUE(bridge.Tried());
  std::filesystem::copy_file(Stubs("full") + "/encbridge.so", folder / "encbridge.so");
  EXPECT_FALSE(bridge.Bind());
  EXPECT_EQ(ff_av_rescale_q(5, EBRational{1, 2}, EBRational{1, 3}), 0);
  EXPECT_EQ(GetModuleHandleA((folder / "encbridge.so").c_str()), nullptr);

  CffMpegBridge another;  // a new bridge tries for itself, but the first keeps the role
  EXPECT_TRUE(another.Bind());
  EXPECT_EQ(ff_av_rescale_q(5, EBRational{1, 2}, EBRational{1, 3}), 0);
}

TEST_F(Loader, TheRolePassesToTheOldestSurvivingBridge) {
  SetEncoder(Stubs("full"));
  auto first = std::make_unique<CffMpegBridge>();
  auto second = std::make_unique<CffMpegBridge>();
  auto third = std::make_unique<CffMpegBridge>();
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), first.get());
  EXPECT_EQ(ff_av_rescale_q(1, EBRational{1, 2}, EBRational{1, 3}), 1001);
  EXPECT_TRUE(first->Tried());
  EXPECT_FALSE(second->Tried());  // calls went through the first
  first.reset();
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), second.get());
  EXPECT_EQ(ff_av_rescale_q(2, EBRational{1, 2}, EBRational{1, 3}), 1002);
  second.reset();
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), third.get());
  third.reset();
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), nullptr);
  EXPECT_EQ(ff_av_rescale_q(3, EBRational{1, 2}, EBRational{1, 3}), 0);
  auto fresh = std::make_unique<CffMpegBridge>();
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), fresh.get());
}

// The loader reaches FFmpeg only through the bridge it loads: nothing that links it needs libav*.
TEST(LoaderLinking, NoFfmpegLibraryIsLinked) {
  FILE* pipe = popen("readelf -d /proc/self/exe", "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_NE(out.find("NEEDED"), std::string::npos);
  EXPECT_EQ(out.find("libav"), std::string::npos) << out;
  EXPECT_EQ(out.find("libsw"), std::string::npos) << out;
}

}  // namespace
