#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "BridgeFixture.h"
#include "ffmpeg/Kernel32Library.h"
#include "ffmpeg/ffMpegBridge.h"
#include "support/RunCommand.h"

namespace {

using Loader = BridgeFixture;

// Where the bridge comes from: "etc.ini" (the shared copy, or the user's, which wins) names
// the folder, which also becomes the search folder for the libraries the bridge needs;
// without the setting the bare name is searched. A folder whose library path would not fit
// MAX_PATH loads nothing from anywhere.
TEST_F(Loader, TheBridgeComesFromTheFolderEtcIniNames) {
  // 259 characters with the separator and the name: the longest path there is room for.
  std::string exact = m_root.string() + "/";
  exact += std::string(259 - 1 - std::strlen("encbridge.so") - exact.size(), 'd');
  std::filesystem::create_directories(exact);
  std::filesystem::copy_file(Stubs("full") + "/encbridge.so", exact + "/encbridge.so");
  const std::string tooLong = exact + "g";

  struct Case {
    const char* what;
    std::function<void()> configure;
    std::string path;  // the library path the bridge will load
    bool binds;
    int64_t rescaled;   // ff_av_rescale_q(5, 1/2, 1/3): 8 from FFmpeg, 1005 from the stub
    bool searchFolder;  // the stub folder's marker library is found by its bare name
  } cases[] = {
      {"no etc.ini", [] {}, "encbridge.so", true, 8, false},
      {"an etc.ini without the key",
       [&] { WriteIni("[ffMpeg]\nOther=x\n[Else]\nEncoder=/nowhere\n"); }, "encbridge.so", true, 8,
       false},
      {"the configured folder", [&] { SetEncoder(Stubs("full")); }, Stubs("full") + "/encbridge.so",
       true, 1005, true},
      {"the user's copy wins, a trailing separator is not doubled",
       [&] {
         SetEncoder(Stubs("partial"));
         SetEncoder(Stubs("full") + "/", true);
       },
       Stubs("full") + "/encbridge.so", true, 1005, true},
      {"a folder whose path fits exactly", [&] { SetEncoder(exact); }, exact + "/encbridge.so",
       true, 1005, false},
      {"a folder whose path would not fit", [&] { SetEncoder(tooLong); }, "", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveIni();
    CKernel32Library().SetDllDirectory(nullptr);
    c.configure();
    CffMpegBridge bridge;
    EXPECT_EQ(bridge.Path(), c.path);
    EXPECT_EQ(CffMpegBridge::ProcessBridge(), &bridge);
    EXPECT_EQ(bridge.Tried(), !c.binds);  // nothing is loaded before the first call, if anything
    EXPECT_EQ(bridge.Bind(), c.binds);
    if (!c.binds) {
      EXPECT_EQ(bridge.Module(), nullptr);
    }
    EXPECT_EQ(ff_av_rescale_q(5, EBRational{1, 2}, EBRational{1, 3}), c.rescaled);
    HMODULE marker = LoadLibraryA("bridgemarker.so");
    EXPECT_EQ(marker != nullptr, c.searchFolder);
    if (marker) FreeLibrary(marker);
  }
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
#define EB_OPTIONAL(ret, name, params, args) ExpectZeroResult(#name, &name);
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
  std::filesystem::path folder = m_root / "later";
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

// What a filter says when its bridge cannot be bound: what is wrong, and where to set it right.
TEST_F(Loader, AnUnusableBridgeSaysWhatIsWrongAndWhatToDo) {
  const std::filesystem::path cut = m_root / "cut";
  std::filesystem::create_directories(cut);
  {
    std::ifstream whole(Stubs("full") + "/encbridge.so", std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(whole),
                            std::istreambuf_iterator<char>()};
    std::ofstream(cut / "encbridge.so", std::ios::binary) << image.substr(0, 5000);
  }
  const std::filesystem::path text = m_root / "text";
  std::filesystem::create_directories(text);
  std::ofstream(text / "encbridge.so") << "not a library";
  struct Case {
    std::string folder;
    std::string says;
  } cases[] = {
      {(m_root / "nowhere").string(), "is missing, or a library it needs is"},
      {Stubs("partial"), "lacks entry points the filter needs"},
      {cut.string(), "is damaged: it is not a whole library"},
      {text.string(), "is damaged: it is not a whole library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    SetEncoder(c.folder);
    CffMpegBridge bridge;
    EXPECT_FALSE(bridge.Bind());
    const std::string problem = bridge.Problem();
    EXPECT_NE(problem.find("the encoder bridge \"" + c.folder + "/encbridge.so\" " + c.says),
              std::string::npos)
        << problem;
    EXPECT_NE(
        problem.find("set the folder of encbridge.so as \"Encoder\" in the [ffMpeg] section of " +
                     (m_root / "common" / "Quorvane G5" / "etc.ini").string()),
        std::string::npos)
        << problem;
    EXPECT_EQ(ffBridgeProblem(), problem);
  }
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
  // The test's own file: /proc/self in the command would be readelf's.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int status = -1;
  const std::string out = RunCommand("readelf -d " + ShellQuoted(self), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(out.find("NEEDED"), std::string::npos);
  EXPECT_EQ(out.find("libav"), std::string::npos) << out;
  EXPECT_EQ(out.find("libsw"), std::string::npos) << out;
}

}  // namespace
