// The exporter reads and sets a component's settings on its own thread while the export runs
// on a worker thread (the settings dialog does): neither waits for the other, and a second
// export of the same component is refused while the first runs.

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using namespace qtmltest;

namespace {

struct SGate {
  std::promise<void> entered;
  std::shared_future<void> open;
};

OSErr NoProperty(void*, std::int32_t, OSType, void*) { return paramErr; }

// Holds the export in its first request until the test opens the gate, then ends the track.
OSErr GatedData(void* ref, MovieExportGetDataParams*) {
  auto* gate = static_cast<SGate*>(ref);
  gate->entered.set_value();
  gate->open.wait();
  return eofErr;
}

class MovieExportThreads : public MovieTest {};

TEST_F(MovieExportThreads, SettingsAreServedWhileAnExportRuns) {
  ComponentInstance c = OpenExporter(QTFourCC("M4VH"));
  ASSERT_NE(c, nullptr);
  std::promise<void> open;
  SGate gate{{}, open.get_future().share()};
  std::future<void> entered = gate.entered.get_future();
  std::int32_t track = 0;
  ASSERT_EQ(
      MovieExportAddDataSource(c, VideoMediaType, 90000, &track, NoProperty, GatedData, &gate),
      noErr);
  FSSpec spec = SpecFor(PathOf("late.m4v"));
  AliasHandle alias = nullptr;
  ASSERT_EQ(QTNewAlias(&spec, &alias, 1), noErr);

  std::future<ComponentResult> exported = std::async(
      std::launch::async, [&] { return MovieExportFromProceduresToDataRef(c, alias, rAliasType); });
  entered.wait();
  Boolean cancelled = 0;
  EXPECT_EQ(MovieExportDoUserDialog(c, nullptr, nullptr, 0, 0, &cancelled), noErr);
  std::vector<std::uint8_t> settings = SettingsOf(c);
  EXPECT_FALSE(settings.empty());
  Handle h = NewHandle(Size(settings.size()));
  std::memcpy(*h, settings.data(), settings.size());
  EXPECT_EQ(MovieExportSetSettingsFromAtomContainer(c, h), noErr);
  DisposeHandle(h);
  EXPECT_EQ(MovieExportFromProceduresToDataRef(c, alias, rAliasType), paramErr)
      << "one export at a time";
  open.set_value();
  EXPECT_EQ(exported.get(), eofErr) << "the only track had no samples";

  DisposeHandle(alias);
  EXPECT_EQ(MovieExportDisposeGetDataAndPropertiesProcs(c, NoProperty, GatedData, nullptr), noErr);
  CloseComponent(c);
  EXPECT_TRUE(FolderEntries(m_dir.string()).empty());
}

}  // namespace
