// The conversion data and its file: what is kept, what a damaged or foreign file does, and the
// list's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "graphengine2/DxTask.h"
#include "mediadata2/PlonderData.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "uikit/PersistHost.h"

namespace {

namespace fs = std::filesystem;

// Tells the two kinds of item message apart by their second argument: it is set when an item's
// state changes and null for mere progress.
class CCounter : public CListener {
 public:
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code == kConversionListChangedMessage) ++changed;
    if (code == kConversionItemChangedMessage) ++(q != nullptr ? states : progress);
    return CListener::ListenToMessage(code, p, q);
  }
  int changed = 0, states = 0, progress = 0;
};

TEST(PlonderData, KeepsTheListTheDeviceAndTheSettingsInItsFile) {
  CTempFolder temp("plonder-data");
  // The lone byte E9 is not valid UTF-8 and so cannot stand as text in an XML file, yet the path
  // must come back byte for byte, or the file could no longer be opened.
  const std::string bytes = temp.File("caf\xE9\n.mov");  // no UTF-8, and a line break
  CPlonderData data;
  ASSERT_TRUE(data.SetDevice("psp"));
  EXPECT_EQ(data.GetDevice(), "PSP") << "stored as the table spells it";
  EXPECT_FALSE(data.SetDevice("Toaster"));
  EXPECT_EQ(data.GetDevice(), "PSP");
  // The settings are taken as a copy, changed and set as a whole, so fields not named here keep
  // their values. The accents and the characters & < > test that text is encoded and escaped on
  // the way out and restored on the way in.
  SPlonderSettings settings = data.GetSettings();
  settings.quality = EQuality::High;
  settings.outputFolder = temp.File("out \xC3\xA9t\xC3\xA9");
  settings.sync = ESyncTarget::WindowsMedia;
  settings.jobs = 3;
  settings.artist = "A & B <C>";
  data.SetSettings(settings);
  data.SetWindow({1000, 700, true, 250});
  CConversionList& list = *data.GetConversionList();
  // One item for each way a state is kept: completed with its output and warning, failed with its
  // reason, and started, which cannot outlive the process.
  list.Add("/videos/a.mov")->SetCompleted("/out/a.mp4", "written as \"/out/a (1).mp4\"");
  list.Add(bytes)->SetFailed("Cannot open \"x\": it is broken");
  list.Add("/videos/c.avi")->SetStarted("/out/c.mp4");  // converting when the program ended

  const std::string file = temp.File("Plonder.xml");
  std::string error;
  ASSERT_TRUE(CPersistHost::Write(file, data, error)) << error;
  CPlonderData read;
  ASSERT_TRUE(CPersistHost::Read(file, read, error)) << error;
  // Compared with what data holds and not with the local copy, because SetSettings may lower the
  // number of jobs on a small machine.
  EXPECT_EQ(read.GetSettings(), data.GetSettings());
  EXPECT_EQ(read.GetWindow(), data.GetWindow());
  const CConversionList& items = *read.GetConversionList();
  ASSERT_EQ(items.GetCount(), 3);
  EXPECT_EQ(items.GetAt(0)->GetInput()->GetPath(), "/videos/a.mov");
  EXPECT_EQ(items.GetAt(0)->GetState(), EConversionState::Completed);
  EXPECT_EQ(items.GetAt(0)->GetOutput(), "/out/a.mp4");
  EXPECT_EQ(items.GetAt(0)->GetWarning(), "written as \"/out/a (1).mp4\"");
  EXPECT_EQ(items.GetAt(1)->GetInput()->GetPath(), bytes);
  EXPECT_EQ(items.GetAt(1)->GetStatusText(), "Failed: Cannot open \"x\": it is broken");
  EXPECT_EQ(items.GetAt(2)->GetState(), EConversionState::Waiting) << "a cut-short item waits";
  EXPECT_NE(items.GetAt(0)->GetId(), list.GetAt(0)->GetId()) << "ids are the process's own";
}

// A number at once past what the machine takes, from a list file or set, is the machine's most.
TEST(PlonderData, TheNumberAtOnceIsCapped) {
  CTempFolder temp("plonder-jobs");
  // The machine's most follows its available memory, which moves: only its bounds are fixed.
  const int bound = std::min(64, 4 * std::max(1, int(std::thread::hardware_concurrency())));
  // With 8 hardware threads the bound above is min(64, 32) = 32. Where the thread count is unknown
  // and given as 0, it is 4.
  const struct {
    const char* jobs;
    int read;  // -1: the machine's most
  } cases[] = {{"2147483647", -1}, {"-5", 0}, {"1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs);
    CPlonderData data;
    std::string why;
    ASSERT_TRUE(CPersistHost::Read(temp.Write("jobs.xml", std::string("<Plonder version=\"1\">"
                                                                      "<Settings jobs=\"") +
                                                              c.jobs + "\"/></Plonder>"),
                                   data, why))
        << why;
    // Small numbers come through exactly, and a negative one is read as 0. The huge one can only
    // be checked against the range, as the machine's most may differ from one call to the next.
    if (c.read >= 0) {
      EXPECT_EQ(data.GetSettings().jobs, c.read);
    } else {
      EXPECT_GE(data.GetSettings().jobs, 1);
      EXPECT_LE(data.GetSettings().jobs, bound);
    }
  }
  // The same cap holds for a value set by the program, not only for one read from a file.
  CPlonderData data;
  SPlonderSettings settings = data.GetSettings();
  settings.jobs = 1000;
  data.SetSettings(settings);
  EXPECT_GE(data.GetSettings().jobs, 1);
  EXPECT_LE(data.GetSettings().jobs, bound);
}

TEST(PlonderData, FilesItCannotTakeAreRefusedAndLeaveItEmpty) {
  CTempFolder temp("plonder-data");
  // In turn: a file cut off in mid-tag, another root element, a version above the known one, no
  // version, an item without an input, an unknown state, and a path of three hex digits, which
  // make no whole number of bytes. Items are counted from 1 in the messages.
  struct SCase {
    const char* text;
    const char* why;
  } cases[] = {
      {"<Plonder version=\"1\"><Items><Item input=", "not a well-formed XML file"},
      {"<Playlist version=\"1\"/>", "not a Plonder file (its root is <Playlist>)"},
      {"<Plonder version=\"7\"/>", "written by a later version"},
      {"<Plonder/>", "has no version"},
      {"<Plonder version=\"1\"><Items><Item state=\"waiting\"/></Items></Plonder>",
       "item 1 is damaged"},
      {"<Plonder version=\"1\"><Items><Item input=\"/a\" state=\"eaten\"/></Items></Plonder>",
       "item 1 is damaged"},
      {"<Plonder version=\"1\"><Items><Item inputBytes=\"2f7\"/></Items></Plonder>",
       "item 1 is damaged"},
  };
  // Each case starts from fresh data, so one refused file cannot affect the next. The reason is
  // searched for within the message, which may say more.
  for (const SCase& c : cases) {
    CPlonderData data;
    data.GetConversionList()->Add("/videos/kept.mov");
    std::string why;
    EXPECT_FALSE(CPersistHost::Read(temp.Write("bad.xml", c.text), data, why)) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // A device this build lacks is dropped, the rest is read.
  CPlonderData data;
  std::string why;
  ASSERT_TRUE(CPersistHost::Read(
      temp.Write("later.xml",
                 "<Plonder version=\"1\"><Settings device=\"Toaster\" quality=\"low\"/>"
                 "<Items><Item input=\"/a.mov\" state=\"waiting\"/></Items></Plonder>"),
      data, why))
      << why;
  // The unknown device reads as none, while the quality beside it and the item after it still
  // arrive: an unknown device does not make the file damaged, unlike an unknown state.
  EXPECT_EQ(data.GetDevice(), "");
  EXPECT_EQ(data.GetSettings().quality, EQuality::Low);
  EXPECT_EQ(data.GetConversionList()->GetCount(), 1);
}

// The program's own list file, in a configuration folder of the test's.
class PersistHost : public testing::Test {
 protected:
  // Attach ties the host to the data and to the file's name. It runs after the members are built,
  // so the configuration folder is already redirected.
  void SetUp() override { host.Attach("Plonder", "Plonder.xml", &data); }
  // Lists the whole folder, not just the expected file, so that a temporary file left by a write
  // is seen.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(host.GetPath()).parent_path()))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string Text() const {
    const std::vector<std::uint8_t> bytes = ReadAll(host.GetPath());
    return std::string(bytes.begin(), bytes.end());
  }

  // The order matters: the variable takes its value from the folder and must be set before the
  // host works out its path. In reverse, the host goes first, while its data and the folder still
  // exist.
  CTempFolder temp{"plonder-host"};
  StEnv home{"XDG_CONFIG_HOME", temp.Path().c_str()};
  CPlonderData data;
  CPersistHost host;
};

TEST_F(PersistHost, ADamagedFileIsSetAsideAndAWriteLeavesNoTemporaryFile) {
  EXPECT_EQ(host.GetPath(), temp.File("Quorvane G5/Plonder/Plonder.xml"));
  std::string message;
  EXPECT_TRUE(host.Load(message)) << "no file yet is no fault";
  EXPECT_TRUE(message.empty());

  // Adding an item is enough to mark the data as changed, and a successful save clears the mark.
  data.GetConversionList()->Add("/videos/a.mov");
  EXPECT_TRUE(host.IsChanged());
  std::string error;
  ASSERT_TRUE(host.SaveIfChanged(error)) << error;
  EXPECT_FALSE(host.IsChanged());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Plonder.xml"});

  // The unnamed stream closes at the end of the statement, so the broken text is on disk before
  // Load reads it.
  std::ofstream(host.GetPath(), std::ios::trunc) << "<Plonder version=\"1\"><Items><It";
  EXPECT_FALSE(host.Load(message));
  EXPECT_EQ(data.GetConversionList()->GetCount(), 0) << "the program starts with an empty list";
  EXPECT_FALSE(fs::exists(host.GetPath()));
  // The text searched for is 16 characters long with its opening quote, so the path starts at at +
  // 16 and runs up to the next quote.
  const std::size_t at = message.find("It was kept as \"");
  ASSERT_NE(at, std::string::npos) << message;
  const std::string aside = message.substr(at + 16, message.find('"', at + 16) - at - 16);
  EXPECT_NE(aside.find("Plonder.xml.damaged-"), std::string::npos) << aside;
  EXPECT_TRUE(fs::exists(aside));
  // A second damaged file is set aside too, beside the first.
  std::ofstream(host.GetPath(), std::ios::trunc) << "junk";
  EXPECT_FALSE(host.Load(message));
  EXPECT_TRUE(fs::exists(aside));
  // Exactly two files: the damaged ones under different names, and no Plonder.xml, since nothing
  // has been saved since.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(aside).parent_path()),
                          fs::directory_iterator{}),
            2);
}

// A list that cannot be written whole (past a file-size limit here, as on a full disk) leaves
// the saved list as it was and nothing beside it; the change waits for the next save.
TEST_F(PersistHost, AWriteThatFailsPartWayKeepsTheSavedList) {
  data.GetConversionList()->Add("/videos/kept.mov");
  std::string error;
  ASSERT_TRUE(host.Save(error)) << error;
  const std::string before = Text();
  // Each path has at least 18 characters, so a hundred of them add more than 1800 bytes, well past
  // the 512 bytes of room given below.
  for (int i = 0; i < 100; ++i)
    data.GetConversionList()->Add("/videos/clip " + std::to_string(i) + ".mov");
  {
    // Room for more than the old list, less than the new one.
    StFileSizeLimit limit(before.size() + 512);
    // Without the limit in force the save would succeed and the test would prove nothing. The
    // limit ends with this block, so the later save can go through.
    ASSERT_TRUE(limit.Made());
    EXPECT_FALSE(host.SaveIfChanged(error));
  }
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(Text(), before) << "the saved list is kept";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Plonder.xml"});
  // A failed save must leave the mark set, or the SaveIfChanged call that follows would have
  // nothing to do. The second try writes the first item and the hundred new ones, 101 in all.
  EXPECT_TRUE(host.IsChanged());
  ASSERT_TRUE(host.SaveIfChanged(error)) << error;
  CPlonderData read;
  ASSERT_TRUE(CPersistHost::Read(host.GetPath(), read, error)) << error;
  EXPECT_EQ(read.GetConversionList()->GetCount(), 101);
}

TEST(ConversionList, TellsItsListenersOfItemsAndStatesButKeepsOnlyWhatLasts) {
  CPlonderData data;
  CConversionList& list = *data.GetConversionList();
  CCounter counter;
  list.AddListener(&counter);
  int kept = 0;
  // Counts what is worth saving: the two adds and the state changes, but not the two progress
  // reports, which would otherwise cause a save many times during a conversion.
  data.SetChangeHandler([&] { ++kept; });
  CMediaConversionData* a = list.Add("/videos/a.mov");
  list.Add("/videos/b.mov");
  EXPECT_EQ(counter.changed, 2);
  a->SetStarted("/out/a.mp4");
  a->SetProgress(1.0, 10.0, 10);
  a->SetProgress(2.0, 10.0, 20);
  EXPECT_EQ(counter.progress, 2);
  EXPECT_EQ(kept, 2 + counter.states) << "progress is not kept, states are";
  // This copy keeps the removed item alive, so the pointer a stays valid after RemoveAt.
  const CConversionItems held = list.GetItems();
  // Of the two items only index 0 goes: its repeat does not remove the item that moved up, and
  // index 7 is past the end and is ignored.
  list.RemoveAt({0, 7, 0});
  EXPECT_EQ(list.GetCount(), 1);
  const int states = counter.states;
  a->SetFailed("gone");  // held by an undo step, no longer in the list
  EXPECT_EQ(counter.states, states);
  // The very same items return, so a is found at index 0 again. Holds compares tidied paths: the
  // doubled slash still matches "/videos/b.mov".
  list.SetItems(held);
  EXPECT_EQ(list.IndexOf(a), 0);
  EXPECT_TRUE(list.Holds("/videos//b.mov"));
  // The counter is destroyed before the data, so it must leave the list first.
  list.RemoveListener(&counter);
}

}  // namespace
