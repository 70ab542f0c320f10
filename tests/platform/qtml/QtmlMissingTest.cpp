// With the library unreachable, every call of the client layer fails without harm.

#include "qtml/QTMLClient.h"
#include "qtml/QuickTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Set before any call loads the library.
struct MissingLibrary : ::testing::Environment {
  // The last argument of 1 makes setenv replace a value already in the environment, so a path set
  // by whoever runs the tests cannot win over this one.
  void SetUp() override { setenv("QUORVANE_QTML", "/nonexistent/qtmlclient.so", 1); }
};
// Initialising this constant registers the environment before main runs the tests, and gtest calls
// SetUp ahead of the first of them. gtest also takes ownership of the object, so it must not be
// deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MissingLibrary);

// With no library nothing can be created, so the arguments that would be handles, movies or
// components are mostly null. What a call may give back depends on its type: an error code, a null
// pointer, false or a zero count. Calls without a result pass by returning at all.
TEST(QtmlMissing, EveryCallFailsCleanly) {
  EXPECT_FALSE(QTMLClientIsAvailable());
  EXPECT_STREQ(QTMLClientPath(), "");

  EXPECT_EQ(InitializeQTML(0), qtmlDllLoadErr);
  EXPECT_EQ(EnterMovies(), qtmlDllLoadErr);
  // Shutdown must also work after a start that failed, as callers may run it regardless.
  ExitMovies();
  TerminateQTML();
  std::int32_t version = 0;
  EXPECT_NE(Gestalt(gestaltQuickTime, &version), noErr);
  EXPECT_EQ(GetScriptManagerVariable(smRegionCode), 0);

  EXPECT_EQ(NewHandle(10), nullptr);
  EXPECT_EQ(NewHandleClear(10), nullptr);
  // The two allocations above can only return null, so the reason for their failure has to be
  // found here.
  EXPECT_NE(MemError(), noErr);
  HLock(nullptr);
  HUnlock(nullptr);
  SetHandleSize(nullptr, 4);
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  DisposeHandle(nullptr);
  Handle h = nullptr;
  EXPECT_NE(PtrToHand("a", &h, 1), noErr);

  // A Pascal string: the first byte is the length, 8 for "/tmp/x.m". The hex escape ends at the
  // slash, which is no hex digit.
  const unsigned char name[] = "\x08/tmp/x.m";
  FSSpec spec{};
  EXPECT_NE(FSMakeFSSpec(0, 0, name, &spec), noErr);
  // Starts null and is checked after the call, since a caller may test the pointer and not the
  // code.
  AliasHandle alias = nullptr;
  EXPECT_NE(QTNewAlias(&spec, &alias, 1), noErr);
  EXPECT_EQ(alias, nullptr);
  QTAtomContainer container = nullptr;
  EXPECT_NE(QTNewAtomContainer(&container), noErr);
  EXPECT_NE(QTDisposeAtomContainer(nullptr), noErr);

  ComponentDescription looking{QTFourCC("spit"), QTFourCC("MooV"), 0, 0x8000, 0x8000};
  EXPECT_EQ(FindNextComponent(nullptr, &looking), nullptr);
  EXPECT_EQ(CountComponents(&looking), 0);
  EXPECT_EQ(OpenComponent(nullptr), nullptr);
  EXPECT_EQ(OpenDefaultComponent(QTFourCC("scdi"), QTFourCC("imag")), nullptr);
  EXPECT_NE(CloseComponent(nullptr), noErr);
  EXPECT_NE(GetComponentInfo(nullptr, nullptr, nullptr, nullptr, nullptr), noErr);

  std::int16_t ref = 0;
  Movie movie = nullptr;
  EXPECT_NE(CreateMovieFile(&spec, 0, smSystemScript, 0x90000000u, &ref, &movie), noErr);
  EXPECT_EQ(movie, nullptr);
  EXPECT_NE(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
  std::int16_t resId = 0;
  Boolean changed = 0;
  EXPECT_NE(NewMovieFromFile(&movie, 1, &resId, nullptr, 1, &changed), noErr);
  EXPECT_NE(AddMovieResource(nullptr, 1, &resId, nullptr), noErr);
  EXPECT_NE(UpdateMovieResource(nullptr, 1, resId, nullptr), noErr);
  EXPECT_NE(CloseMovieFile(1), noErr);
  DisposeMovie(nullptr);
  EXPECT_NE(GetMoviesError(), noErr);

  // These getters have no room for an error code, so 0 or null is their only sign of failure.
  EXPECT_EQ(GetMovieTimeScale(nullptr), 0);
  SetMovieTimeScale(nullptr, 600);
  EXPECT_EQ(GetMovieDuration(nullptr), 0);
  EXPECT_EQ(GetMovieTrackCount(nullptr), 0);
  EXPECT_EQ(GetMovieIndTrack(nullptr, 1), nullptr);
  EXPECT_EQ(NewMovieTrack(nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetTrackDuration(nullptr), 0);
  EXPECT_EQ(GetTrackMedia(nullptr), nullptr);
  EXPECT_EQ(NewTrackMedia(nullptr, VideoMediaType, 600, nullptr, 0), nullptr);
  EXPECT_NE(InsertMediaIntoTrack(nullptr, 0, 0, 1, 0x10000), noErr);
  EXPECT_NE(BeginMediaEdits(nullptr), noErr);
  EXPECT_NE(EndMediaEdits(nullptr), noErr);
  TimeValue at = 7;
  EXPECT_NE(AddMediaSample(nullptr, nullptr, 0, 4, 1, nullptr, 1, 0, &at), noErr);
  EXPECT_EQ(GetMediaDuration(nullptr), 0);
  EXPECT_EQ(GetMediaTimeScale(nullptr), 0);
  OSType type = 0;
  GetMediaHandlerDescription(nullptr, &type, nullptr, nullptr);
  EXPECT_EQ(GetMediaSampleCount(nullptr), 0);
  EXPECT_EQ(GetMediaSampleDescriptionCount(nullptr), 0);
  GetMediaSampleDescription(nullptr, 1, nullptr);
  EXPECT_NE(SetMediaSampleDescription(nullptr, 1, nullptr), noErr);

  EXPECT_EQ(GetMovieUserData(nullptr), nullptr);
  EXPECT_NE(AddUserData(nullptr, nullptr, QTFourCC("trkn")), noErr);
  // The escape ends before 'n', which is no hex digit, so the literal has the four characters
  // QTFourCC needs.
  EXPECT_NE(AddUserDataText(nullptr, nullptr, QTFourCC("\xA9nam"), 1, 0), noErr);
  EXPECT_NE(GetUserData(nullptr, nullptr, QTFourCC("trkn"), 1), noErr);
  EXPECT_NE(GetUserDataText(nullptr, nullptr, QTFourCC("\xA9nam"), 1, 0), noErr);
  EXPECT_EQ(CountUserDataType(nullptr, QTFourCC("\xA9nam")), 0);
  EXPECT_NE(RemoveUserData(nullptr, QTFourCC("\xA9nam"), 1), noErr);

  // A made-up address that is only passed along here, never followed.
  GWorldPtr world = reinterpret_cast<GWorldPtr>(1);
  EXPECT_EQ(NewGWorldFromHBITMAP(&world, nullptr, nullptr, 0, nullptr, nullptr), qtmlDllLoadErr);
  EXPECT_EQ(GetGWorldPixMap(nullptr), nullptr);
  EXPECT_FALSE(LockPixels(nullptr));
  UnlockPixels(nullptr);
  SetGWorld(nullptr, nullptr);
  DisposeGWorld(nullptr);
  // The members run top, left, bottom, right, so right starts as 4. A working MacSetRect would
  // make it 8.
  Rect r{1, 2, 3, 4};
  MacSetRect(&r, 0, 0, 8, 8);
  EXPECT_EQ(r.right, 4) << "nothing is done without the library";
  SCSpatialSettings spatial{};
  EXPECT_EQ(SCGetInfo(nullptr, scSpatialSettingsType, &spatial), qtmlDllLoadErr);
  EXPECT_EQ(SCSetSettingsFromAtomContainer(nullptr, nullptr), qtmlDllLoadErr);
  EXPECT_EQ(SCCompressSequenceEnd(nullptr), qtmlDllLoadErr);
  SoundConverter converter = nullptr;
  EXPECT_EQ(SoundConverterOpen(nullptr, nullptr, &converter), qtmlDllLoadErr);
  // No converter or handle is involved here, so the load error cannot stem from a null object.
  CompressionInfo info{};
  EXPECT_EQ(GetCompressionInfo(-1, kIMACompression, 2, 16, &info), qtmlDllLoadErr);
}

}  // namespace
