// The six QuickTime export filters: identity, their interfaces, and completion that waits for
// QuickTime to finish the file.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "QuickTimeGraph.h"
#include "com/ComMemory.h"
#include "com/ErrorInfo.h"
#include "dshow/EventCodes.h"
#include "quicktime/QuickTimeExportFilters.h"
#include "support/TempFolder.h"
#include "win32/Text.h"

namespace {
namespace fs = std::filesystem;

// Runs one set of checks over each export filter through a table, then drives whole filter graphs
// to see how an export ends. The table-driven fixture creates a bare filter object, holds one
// reference to it and asks it for interfaces, so those tests need no graph. The graph tests
// connect scripted sources to a filter, set the output before Run, and then judge the export by
// the events that reach the graph, the result of Stop and the error description left behind.
struct SFilterCase {
  const char* name;
  CUnknown* (*create)(LPUNKNOWN, HRESULT*);
  CLSID clsid;
  const char* filterName;
  DWORD exportType;
};

// Each row yields one run of every parameterized test below, so a filter added here is covered
// without further code.
const SFilterCase kFilters[] = {
    {"3gp", &CQuickTime3gpExportFilter::CreateInstance, CLSID_QuickTime3gpExportFilter,
     "Plonder QT 3GP Export", QTFourCC("3gpp")},
    {"mp4", &CQuickTimeMp4ExportFilter::CreateInstance, CLSID_QuickTimeMp4ExportFilter,
     "Plonder QT MP4 Export", QTFourCC("mpg4")},
    {"mov", &CQuickTimeMovExportFilter::CreateInstance, CLSID_QuickTimeMovExportFilter,
     "Plonder QT MOV Export", QTFourCC("MooV")},
    {"ipod", &CQuickTimeIpodExportFilter::CreateInstance, CLSID_QuickTimeIpodExportFilter,
     "Plonder QT iPod Export", 0x4D345620},
    {"iphone", &CQuickTimeIphoneExportFilter::CreateInstance, CLSID_QuickTimeIphoneExportFilter,
     "Plonder QT iPhone Export", QTFourCC("M4VP")},
    {"appletv", &CQuickTimeAppleTvExportFilter::CreateInstance, CLSID_QuickTimeAppleTvExportFilter,
     "Plonder QT AppleTv Export", QTFourCC("M4VH")},
};

class QuickTimeFilterTest : public testing::TestWithParam<SFilterCase> {
 protected:
  // The filter is created without an outer object, so its non-delegating methods govern its own
  // lifetime. The reference taken here keeps it alive while the tests take and drop interfaces.
  void SetUp() override {
    HRESULT hr = S_OK;
    m_object = GetParam().create(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(m_object, nullptr);
    m_object->NonDelegatingAddRef();
  }
  void TearDown() override {
    // Google Test calls TearDown even after a fatal failure in SetUp, so the object may still be
    // null here.
    if (m_object != nullptr) m_object->NonDelegatingRelease();
  }
  template <typename T>
  StComRef<T> Query(REFIID iid) {
    StComRef<T> out;
    // ASSERT_EQ cannot be used in a function that returns a value. A failed query is therefore
    // recorded and an empty reference returned, so a caller that must not go on checks it itself.
    EXPECT_EQ(m_object->NonDelegatingQueryInterface(iid, out.OutVoid()), S_OK);
    return out;
  }

  CUnknown* m_object = nullptr;
};

TEST_P(QuickTimeFilterTest, IdentityNameAndExportType) {
  StComRef<IBaseFilter> filter = Query<IBaseFilter>(IID_IBaseFilter);
  ASSERT_TRUE(filter);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, GetParam().clsid);
  EXPECT_STREQ(m_object->ObjectName(), GetParam().filterName);
  StComRef<IQuickTimeExportSettings> settings =
      Query<IQuickTimeExportSettings>(IID_IQuickTimeExportSettings);
  DWORD type = 0;
  ASSERT_EQ(settings->GetExportType(&type), S_OK);
  EXPECT_EQ(type, GetParam().exportType);
}

TEST_P(QuickTimeFilterTest, OneInterfaceForThreeIdentifiers) {
  StComRef<IQuickTimeExportFilter> a = Query<IQuickTimeExportFilter>(IID_IQuickTimeExportFilter);
  StComRef<IQuickTimeExportFilter> b = Query<IQuickTimeExportFilter>(IID_IQuickTimeExportFilter2);
  StComRef<IQuickTimeExportFilter> c = Query<IQuickTimeExportFilter>(IID_IQuickTimeExportFilter3);
  ASSERT_TRUE(a);
  // Equal pointers show that the three identifiers lead to one interface, so the calls below
  // through the first cover the other two.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(a.Get(), c.Get());
  EXPECT_EQ(a->Reserved1(1, 2), S_OK);
  EXPECT_EQ(a->Reserved2(3), S_OK);
  EXPECT_EQ(a->Reserved3(4), S_OK);
  // Its settings are the export settings' own.
  StComRef<IExportSettings> settings = Query<IExportSettings>(IID_IExportSettings);
  // The bit rates are set through one interface and read through the other, which passes only if
  // both work on the same stored values.
  ASSERT_EQ(a->SetVideoBitRate(700000), S_OK);
  ASSERT_EQ(a->SetAudioBitRate(128000), S_OK);
  ASSERT_EQ(a->SetQuality(60), S_OK);
  DWORD rate = 0;
  BYTE quality = 0;
  EXPECT_EQ(settings->GetVideoBitRate(&rate), S_OK);
  EXPECT_EQ(rate, 700000u);
  EXPECT_EQ(settings->GetAudioBitRate(&rate), S_OK);
  EXPECT_EQ(rate, 128000u);
  EXPECT_EQ(a->GetQuality(&quality), S_OK);
  EXPECT_EQ(quality, 60);
  EXPECT_EQ(a->SetWaitForData(1), S_OK);
  // No output path: no dialog, and still S_OK.
  EXPECT_EQ(a->ShowSettingsDialog(), S_OK);
}

TEST_P(QuickTimeFilterTest, SettingsLengthFirstThenBytes) {
  StComRef<IQuickTimeExportSettings> settings =
      Query<IQuickTimeExportSettings>(IID_IQuickTimeExportSettings);
  // The 99 shows that the call really writes a zero length when no settings are stored, instead of
  // leaving the variable alone.
  DWORD size = 99;
  ASSERT_EQ(settings->GetSettings(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
  // A well-formed empty atom: a big-endian size of 8, which counts the size field itself, then the
  // four-character type.
  const BYTE bytes[] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  ASSERT_EQ(settings->SetSettings(bytes, sizeof bytes), S_OK);
  ASSERT_EQ(settings->GetSettings(nullptr, &size), S_OK);
  ASSERT_EQ(size, sizeof bytes);
  BYTE copy[sizeof bytes] = {};
  // The size still holds the 8 from the length query and tells the call how much room the copy
  // has.
  ASSERT_EQ(settings->GetSettings(copy, &size), S_OK);
  EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
  EXPECT_EQ(settings->GetSettings(copy, nullptr), E_POINTER);
}

TEST_P(QuickTimeFilterTest, PropertyPageIsTheQuickTimeExportPage) {
  StComRef<ISpecifyPropertyPages> pages = Query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_QuickTimeExportPropertyPage);
  // The caller owns the page array that GetPages allocates and must free it with the COM task
  // allocator.
  CoTaskMemFree(ids.pElems);
}

// The row's name ends the test's name, as in IdentityNameAndExportType/3gp, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, QuickTimeFilterTest, testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

class QuickTimeFilterGraphTest : public testing::Test {
 protected:
  CQuickTimeInitializer m_quickTime;
  CTempFolder m_folder{"quicktime-filter"};
};

// The pins' end of stream does not complete the export: EC_COMPLETE comes once QuickTime has
// put the finished file in place.
TEST_F(QuickTimeFilterGraphTest, CompletionComesWithTheFinishedFile) {
  struct SCase {
    bool video;
    bool audio;
  };
  // Both inputs, then sound alone, then pictures alone: an unconnected pin must not hold up the
  // completion.
  for (const SCase c : {SCase{true, true}, SCase{false, true}, SCase{true, false}}) {
    SCOPED_TRACE(testing::Message() << "video " << c.video << " audio " << c.audio);
    CQuickTimeGraph g(&CQuickTimeMovExportFilter::CreateInstance, PictureScript(20),
                      SoundScript(20));
    if (c.video) {
      ASSERT_EQ(g.ConnectVideo(), S_OK);
    }
    if (c.audio) {
      ASSERT_EQ(g.ConnectAudio(), S_OK);
    }
    const std::string path = m_folder.File("done" + std::to_string(c.video) + ".mov");
    ASSERT_EQ(g.SetOutput(path), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, 30000));
    // Checked before Stop, so the file cannot owe its presence to the stopping of the graph.
    EXPECT_TRUE(fs::exists(path)) << "the file is complete before the completion";
    // Watches for a further 200 ms, since a second completion could arrive a little after the
    // first.
    EXPECT_EQ(g.CountEvents(EC_COMPLETE, 200), 0) << "one completion";
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
}

TEST_F(QuickTimeFilterGraphTest, StopBeforeTheEndGivesNoCompletion) {
  CQuickTimeGraph g(&CQuickTimeMp4ExportFilter::CreateInstance, PictureScript(-1), SoundScript(-1));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.SetOutput(m_folder.File("stopped.mp4")), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Gives the graph time to deliver samples, so that Stop interrupts a running export.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g.control->Stop(), S_OK);
  // Counting after Stop also catches a completion that stopping itself might send.
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, 300), 0);
}

// A failed export stops the graph with its failure, and the filter's Stop says why.
TEST_F(QuickTimeFilterGraphTest, FailedExportReachesTheGraphWithItsReason) {
  CQuickTimeGraph g(&CQuickTimeMp4ExportFilter::CreateInstance, PictureScript(20), SoundScript(20));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  // The subfolder is never created, yet setting the path and running both succeed: the failure
  // arrives later, as an event.
  ASSERT_EQ(g.SetOutput(m_folder.File("no such folder/out.mp4")), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Starts as a success code, so the check below fails unless the event supplies a failure.
  LONG_PTR result = S_OK;
  ASSERT_TRUE(g.WaitForEvent(EC_ERRORABORT, 30000, &result));
  EXPECT_TRUE(FAILED(HRESULT(result)));
  // Clears the thread's error object, so the description read after Stop cannot be left over from
  // an earlier call.
  SetErrorInfo(0, nullptr);
  EXPECT_TRUE(FAILED(g.control->Stop()));
  EXPECT_EQ(TakeErrorDescription(), "the output folder does not exist");
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, 200), 0);
}

TEST_F(QuickTimeFilterGraphTest, QuickTimeMissingFailsThePauseWithAReason) {
  // The library is looked for once per process; this test's process has found it already, so
  // the missing library is seen through a component that does not exist. Both say why.
  CQuickTimeGraph g(&CQuickTimeMovExportFilter::CreateInstance, PictureScript(5), SoundScript(5));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  // The cast holds because this filter's exporter is a CQuickTimeExporter; the test needs that
  // class to replace the type the filter has chosen.
  auto* exporter = static_cast<CQuickTimeExporter*>(g.filter->GetExporter());
  exporter->SetExportType(QTFourCC("none"));
  ASSERT_EQ(g.SetOutput(m_folder.File("none.mov")), S_OK);
  SetErrorInfo(0, nullptr);
  // Here the failure comes straight from Run, not from a later event, because the component is
  // needed before the export can start.
  EXPECT_TRUE(FAILED(g.control->Run()));
  EXPECT_EQ(TakeErrorDescription(), "QuickTime has no movie export component for 'none'");
}

}  // namespace
