// Core services through the client layer, as a module reaches them.

#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"
#include "support/TempFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A length byte followed by the text: "abc" becomes 3, a, b, c. One byte holds the length, so the
// text must not exceed 255 characters.
std::string Pascal(const std::string& text) { return std::string(1, char(text.size())) + text; }

// The result points into the string passed in, so that string must stay alive for as long as the
// pointer is used. The tests keep it in a local variable for this reason.
ConstStr255Param P(const std::string& pascal) {
  return reinterpret_cast<ConstStr255Param>(pascal.data());
}

TEST(QtmlCore, ClientFindsTheLibraryBesideTheModule) {
  ASSERT_TRUE(QTMLClientIsAvailable());
  EXPECT_EQ(std::filesystem::path(QTMLClientPath()).filename(), "qtmlclient.so");
}

TEST(QtmlCore, TheLibraryExportsEveryEntryPoint) {
  // RTLD_NOLOAD yields a handle only if the library is already in memory, so this inspects the
  // copy the client uses and does not load another. The handle adds a reference, which dlclose
  // gives back.
  void* library = dlopen(QTMLClientPath(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
// The included list calls these macros once per entry point, so a function added to the list is
// checked here without further work.
#define QTML_FN(ret, name, params, args, fail) EXPECT_NE(dlsym(library, #name), nullptr) << #name;
#define QTML_VOID(name, params, args) EXPECT_NE(dlsym(library, #name), nullptr) << #name;
#include "qtml/QTMLFunctions.inc"
#undef QTML_FN
#undef QTML_VOID
  dlclose(library);
}

// Needs a process in which QTML is not initialised, and leaves it that way. The count runs 2, 1, 0
// and stays there at the extra call, while three EnterMovies calls that succeed are matched by
// three ExitMovies calls.
TEST(QtmlCore, InitialisationIsCounted) {
  EXPECT_EQ(EnterMovies(), qtmlUninitErr) << "movies before QTML";
  ASSERT_EQ(InitializeQTML(0), noErr);
  ASSERT_EQ(InitializeQTML(0), noErr);
  EXPECT_EQ(EnterMovies(), noErr);
  EXPECT_EQ(EnterMovies(), noErr);
  ExitMovies();
  TerminateQTML();
  // One initialiser is still active, so the toolbox still works for it.
  EXPECT_EQ(EnterMovies(), noErr);
  ExitMovies();
  ExitMovies();
  TerminateQTML();
  TerminateQTML();  // one too many: harmless
  EXPECT_EQ(EnterMovies(), qtmlUninitErr);
}

TEST(QtmlCore, GestaltReportsTheVersion) {
  // The value is read as hexadecimal with or without 0x; unset, empty or unreadable text gives the
  // default 0x07200000. The variable changes between rounds, so the version must not be remembered
  // from an earlier call.
  struct Case {
    const char* env;
    std::int32_t expected;
  } cases[] = {{nullptr, 0x07200000},
               {"07100000", 0x07100000},
               {"0x07300000", 0x07300000},
               {"not hex", 0x07200000},
               {"", 0x07200000}};
  for (const Case& c : cases) {
    if (c.env)
      setenv("QUORVANE_QT_VERSION", c.env, 1);
    else
      unsetenv("QUORVANE_QT_VERSION");
    std::int32_t version = 0;
    EXPECT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
    EXPECT_EQ(version, c.expected) << (c.env ? c.env : "(unset)");
  }
  // Removes the setting so that it does not reach later tests in the same process.
  unsetenv("QUORVANE_QT_VERSION");
  std::int32_t other = 5;
  EXPECT_EQ(Gestalt(QTFourCC("sysv"), &other), gestaltUndefSelectorErr);
  EXPECT_EQ(Gestalt(gestaltQuickTime, nullptr), paramErr);
  EXPECT_EQ(GetScriptManagerVariable(smRegionCode), verUS);
}

TEST(QtmlCore, HandlesGrowShrinkAndRefuseForeignPointers) {
  Handle h = NewHandleClear(52);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 52);
  for (int i = 0; i < 52; ++i) ASSERT_EQ((*h)[i], 0);
  std::memcpy(*h, "abcd", 4);
  // Growing may move the block, so the test reads *h afresh afterwards and checks that the old
  // contents came along.
  SetHandleSize(h, 100000);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 100000);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  HLock(h);
  SetHandleSize(h, 200000);
  EXPECT_EQ(MemError(), memLockedErr) << "a locked block must not move";
  // Shrinking needs no move, so it works even while the block is locked.
  SetHandleSize(h, 10);
  EXPECT_EQ(MemError(), noErr);
  HUnlock(h);
  EXPECT_EQ(GetHandleSize(h), 10);
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);

  // Looks like a handle but was not allocated as one. The size of 0 could also mean an empty
  // block, so MemError has to tell the two apart.
  char* fake[1] = {nullptr};
  EXPECT_EQ(GetHandleSize(fake), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  DisposeHandle(h);  // twice
  EXPECT_EQ(MemError(), nilHandleErr);
  EXPECT_EQ(NewHandle(-1), nullptr);

  Handle copy = nullptr;
  // Copies exactly the three bytes asked for, without the terminating zero.
  ASSERT_EQ(PtrToHand("xyz", &copy, 3), noErr);
  EXPECT_EQ(GetHandleSize(copy), 3);
  DisposeHandle(copy);
}

TEST(QtmlCore, FileSpecsAreFilledWhateverTheResult) {
  const CTempFolder folder("qtml-spec");
  const std::filesystem::path& dir = folder.Path();
  std::string existing = (dir / "here.mov").string();
  std::ofstream(existing) << "x";
  std::string blocker = (dir / "file").string();
  std::ofstream(blocker) << "x";
  // The error depends on the parent: fnfErr if the folder exists and just the file is missing,
  // dirNFErr if the parent is missing or is itself a file.
  struct Case {
    std::string path;
    OSErr expected;
  } cases[] = {{existing, noErr},
               {(dir / "missing.mov").string(), fnfErr},
               {(dir / "nofolder" / "x.mov").string(), dirNFErr},
               {blocker + "/x.mov", dirNFErr}};
  for (const Case& c : cases) {
    FSSpec spec;
    // Filled with junk first, so a field left unwritten on a failing path would show.
    std::memset(&spec, 0xAB, sizeof spec);
    std::string name = Pascal(c.path);
    EXPECT_EQ(FSMakeFSSpec(0, 0, P(name), &spec), c.expected) << c.path;
    EXPECT_EQ(spec.vRefNum, 0);
    EXPECT_EQ(spec.parID, 0);
    // The first byte of the name is its length, so the text starts one byte in.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spec.name) + 1, spec.name[0]), c.path);
  }
  FSSpec spec{};
  EXPECT_EQ(FSMakeFSSpec(0, 0, nullptr, &spec), paramErr);

  FSSpec missing{};
  std::string name = Pascal((dir / "missing.mov").string());
  // The result is not checked, as fnfErr is expected here; the spec is filled in all the same and
  // is enough to make an alias.
  FSMakeFSSpec(0, 0, P(name), &missing);
  AliasHandle alias = nullptr;
  ASSERT_EQ(QTNewAlias(&missing, &alias, 1), noErr);
  EXPECT_GT(GetHandleSize(alias), 0);
  DisposeHandle(alias);
}

// A container can be resized and measured with the ordinary handle calls, and disposing of it
// twice is reported just as for a handle.
TEST(QtmlCore, AtomContainersAreHandles) {
  QTAtomContainer container = nullptr;
  ASSERT_EQ(QTNewAtomContainer(&container), noErr);
  SetHandleSize(container, 16);
  EXPECT_EQ(GetHandleSize(container), 16);
  EXPECT_EQ(QTDisposeAtomContainer(container), noErr);
  EXPECT_EQ(QTDisposeAtomContainer(container), nilHandleErr);
}

// Finding and opening report failure as null, while closing returns an error code. A null
// description must be tolerated as well.
TEST(QtmlCore, ComponentsNotRegisteredAreNotFound) {
  ComponentDescription looking{QTFourCC("spit"), QTFourCC("none"), 0, 0x8000, 0x8000};
  EXPECT_EQ(FindNextComponent(nullptr, &looking), nullptr);
  EXPECT_EQ(OpenComponent(nullptr), nullptr);
  EXPECT_EQ(OpenDefaultComponent(QTFourCC("scdi"), QTFourCC("none")), nullptr);
  EXPECT_EQ(CloseComponent(nullptr), invalidComponentID);
  EXPECT_EQ(FindNextComponent(nullptr, nullptr), nullptr);
}

}  // namespace
