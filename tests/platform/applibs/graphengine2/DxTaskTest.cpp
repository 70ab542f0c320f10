// The conversion task: a list of items through source → export filter graphs, its messages,
// and what becomes of output files when items succeed, fail or are cancelled.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "RecordingExportFilter.h"
#include "TestMedia.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"

namespace fs = std::filesystem;
using testmedia::Make;
using testmedia::Shared;

namespace {

const char* kAv =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=f=440:r=48000:d=2 "
    "-ac 2 -c:v mpeg4 -q:v 5 -c:a pcm_s16le";

// Records every message of a task, copying what the records point to.
class CTaskLog : public CListener {
 public:
  struct SEntry {
    LONG code;
    LONG item = -1;
    double position = 0, duration = 0;
    LONG percent = 0;
    BOOL succeeded = FALSE, cancelled = FALSE;
    std::string error;
    LONG count = 0, failed = 0;
  };
  std::vector<SEntry> entries;
  std::function<void(const SEntry&)> onMessage;

  bool ListenToMessage(LONG code, void* p, void* q) override {
    SEntry e;
    e.code = code;
    if (code == kDxTaskStarted) {
      e.count = static_cast<SDxTaskStarted*>(p)->itemCount;
    } else if (code == kDxTaskItemStarted) {
      e.item = static_cast<SDxItemStarted*>(p)->item;
    } else if (code == kDxTaskProgress) {
      auto* r = static_cast<SDxProgress*>(p);
      e.item = r->item;
      e.position = r->position;
      e.duration = r->duration;
      e.percent = r->percent;
    } else if (code == kDxTaskItemEnded) {
      auto* r = static_cast<SDxItemEnded*>(p);
      e.item = r->item;
      e.succeeded = r->succeeded;
      e.cancelled = r->cancelled;
      e.error = r->error;
    } else if (code == kDxTaskEnded) {
      auto* r = static_cast<SDxTaskEnded*>(p);
      e.count = r->succeeded;
      e.failed = r->failed;
      e.cancelled = r->cancelled;
    } else {
      return CListener::ListenToMessage(code, p, q);
    }
    entries.push_back(e);
    if (onMessage) onMessage(e);
    return true;
  }
  std::vector<SEntry> Of(LONG code) const {
    std::vector<SEntry> out;
    for (const SEntry& e : entries)
      if (e.code == code) out.push_back(e);
    return out;
  }
};

class DxTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDirectShowSystem2::sLoadff = true;
    dir =
        testmedia::Folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (CRecordingExportFilter* f : made) f->Release();
  }
  // The factory the task uses in place of COM: recording filters with the test's rules.
  void Attach(CDxTask& task, CTaskLog& log) {
    task.AddListener(&log);
    task.SetFilterFactory([this](REFCLSID clsid, IBaseFilter** out) -> HRESULT {
      if (clsid != CLSID_RecordingExportFilter) return CLASS_E_CLASSNOTAVAILABLE;
      auto* f = new CRecordingExportFilter(rules);
      f->AddRef();
      f->AddRef();
      made.push_back(f);
      *out = f;
      return S_OK;
    });
  }
  SDxTaskItem Item(const std::string& source, const std::string& name) {
    SDxTaskItem item;
    item.source = source;
    item.exportFilter = CLSID_RecordingExportFilter;
    item.output = dir + "/" + name;
    return item;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir;
  SRecordingRules rules;
  std::vector<CRecordingExportFilter*> made;
};

}  // namespace

TEST_F(DxTaskTest, ConvertsEachItemAndReportsProgressAndEnds) {
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  SDxTaskItem first = Item(Make("av.mkv", kAv), "first.mp4");
  first.quality = 70;
  first.videoBitRate = 800000;
  first.audioBitRate = 128000;
  first.width = 320;
  first.height = 240;
  first.tags = {{"title", "First"}, {"artist", "Someone"}};
  SDxTaskItem second = Item(Shared("webm_vfr_vp8_opus_mediarecorder.webm"), "second.mp4");
  task.SetVideoWindow(nullptr);
  task.SetData({first, second});
  ASSERT_TRUE(task.Start());
  EXPECT_FALSE(task.Start()) << "one run at a time";
  ASSERT_TRUE(task.Wait(120000));

  ASSERT_FALSE(log.entries.empty());
  EXPECT_EQ(log.entries.front().code, kDxTaskStarted);
  EXPECT_EQ(log.entries.front().count, 2);
  EXPECT_EQ(log.entries.back().code, kDxTaskEnded);
  EXPECT_EQ(log.entries.back().count, 2);
  EXPECT_EQ(log.entries.back().failed, 0);
  auto ends = log.Of(kDxTaskItemEnded);
  ASSERT_EQ(ends.size(), 2u);
  for (const auto& e : ends) EXPECT_TRUE(e.succeeded) << e.error;
  for (LONG item : {0, 1}) {
    // The browser recording has no length in its header; its progress is still a sane figure.
    LONG last = -1;
    int count = 0;
    for (const auto& p : log.Of(kDxTaskProgress)) {
      if (p.item != item) continue;
      ++count;
      EXPECT_GT(p.duration, 0);
      EXPECT_GE(p.percent, last);
      EXPECT_LE(p.percent, 100);
      last = p.percent;
    }
    EXPECT_GE(count, 2);
    EXPECT_EQ(last, 100);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"first.mp4", "second.mp4"}));
  EXPECT_EQ(Text(dir + "/first.mp4"), "partial recorded\n");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->quality, 70);
  EXPECT_EQ(made[0]->videoBitRate, 800000u);
  EXPECT_EQ(made[0]->audioBitRate, 128000u);
  EXPECT_EQ(made[0]->tags.at("title"), "First");
  EXPECT_EQ(made[0]->tags.at("artist"), "Someone");
  EXPECT_EQ(made[0]->VideoIn()->samples.size(), 50u);
  EXPECT_EQ(made[1]->quality, 100) << "left alone when the item sets none";
}

TEST_F(DxTaskTest, RefusesWithAReadableReasonAndLeavesFilesAlone) {
  std::string input = Make("av.mkv", kAv);
  std::string existing = dir + "/existing.mp4";
  std::ofstream(existing) << "keep me";
  auto needingVideo = [&](const std::string& source, const std::string& name) {
    SDxTaskItem i = Item(source, name);
    i.needsVideo = true;
    return i;
  };
  std::string soundOnly = Make("sound.wav", "-f lavfi -i sine=f=440:r=48000:d=1");
  std::string noPicture =
      Make("nopicture.mkv", std::string(kAv) + " -bsf:v noise=amount=2");  // every picture damaged
  // Not one picture decodes far enough to give its size.
  std::string noSize = Make("nosize.ts",
                            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                            "sine=f=440:r=48000:d=2 -c:v mpeg4 -bsf:v noise=amount=1 -c:a mp2");
  struct Case {
    std::string name;
    SDxTaskItem item;
    std::string reason;
    bool noSource = false;
  } cases[] = {
      {"output is the input",
       [&] {
         auto i = Item(input, "x");
         i.output = input;
         return i;
       }(),
       "is the input file"},
      {"no folder", Item(input, "missing/out.mp4"), "does not exist"},
      {"missing input", Item(dir + "/gone.avi", "a.mp4"), "gone.avi"},
      {"no such filter",
       [&] {
         auto i = Item(input, "b.mp4");
         i.exportFilter = CLSID_NULL;
         return i;
       }(),
       "not available"},
      {"no media source", Item(input, "c.mp4"), "no media source", true},
      {"no video where one is needed", needingVideo(soundOnly, "d.mp4"), "has no video"},
      {"no picture decodes where video is needed", needingVideo(noPicture, "e.mp4"),
       "its video cannot be read"},
      {"no picture decodes, where the sound alone would do", Item(noPicture, "f.mov"),
       "its video cannot be read"},
      {"no picture gives its size", Item(noSize, "g.mov"), "\": its video cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDirectShowSystem2::sLoadff = !c.noSource;
    CDxTask task;
    CTaskLog log;
    Attach(task, log);
    task.SetData({c.item});
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(task.Wait(30000));
    ASSERT_EQ(task.Results().size(), 1u);
    EXPECT_FALSE(task.Results()[0].succeeded);
    EXPECT_NE(task.Results()[0].error.find(c.reason), std::string::npos) << task.Results()[0].error;
    EXPECT_EQ(log.entries.back().failed, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{"existing.mp4"});
    EXPECT_EQ(Text(existing), "keep me");
  }
  CDirectShowSystem2::sLoadff = true;
  EXPECT_EQ(Text(input).empty(), false);
}

// The temporary file's name is longer than the output's: an output path of the longest length
// taken (259 bytes), with two-byte characters where the temporary name is cut, still converts.
TEST_F(DxTaskTest, AnOutputPathOfTheLongestLengthConverts) {
  const std::size_t room = MAX_PATH - 1 - (dir.size() + 1) - 4;
  // The temporary name keeps room - 8 bytes of the stem: make that fall inside a character.
  std::string stem = (room - 8) % 2 == 0 ? "n" : "";
  while (stem.size() + 2 <= room) stem += "\xC3\xA9";  // é
  stem.append(room - stem.size(), 'n');
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  SDxTaskItem item = Item(Make("av.mkv", kAv), stem + ".mp4");
  ASSERT_EQ(item.output.size(), MAX_PATH - 1);
  task.SetData({item});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(60000));
  ASSERT_EQ(task.Results().size(), 1u);
  EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
  EXPECT_EQ(Files(), std::vector<std::string>{stem + ".mp4"});
}

// A second conversion to the same output starting while the first is being set up (another
// task or program) writes a temporary file of its own; both end with a file.
TEST_F(DxTaskTest, TwoConversionsToOneOutputNeverShareTheTemporaryFile) {
  std::string input = Make("av.mkv", kAv);
  CDxTask first, second;
  CTaskLog firstLog, secondLog;
  bool started = false;
  rules.onFileName = [&](const std::string&) {
    if (started) return;
    started = true;  // the second runs to its end while the first has its name but has not begun
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.Wait(60000));
  };
  Attach(first, firstLog);
  Attach(second, secondLog);
  first.SetData({Item(input, "same.mp4")});
  second.SetData({Item(input, "same.mp4")});
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.Wait(60000));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0]->path, made[1]->path);
  for (CDxTask* task : {&first, &second}) {
    ASSERT_EQ(task->Results().size(), 1u);
    EXPECT_TRUE(task->Results()[0].succeeded) << task->Results()[0].error;
  }
  // Neither replaced the other's file: the second to finish took the next free name.
  EXPECT_EQ(Files(), (std::vector<std::string>{"same (1).mp4", "same.mp4"}));
  EXPECT_EQ(first.Results()[0].output, dir + "/same (1).mp4");
  EXPECT_NE(first.Results()[0].warning.find("exists already"), std::string::npos);
}

// One cap for the number at once, whatever sets it: 64, four a core, 60 MB of available memory
// each, and never none.
TEST(DxTaskJobs, TheNumberAtOnceIsCappedByTheMachine) {
  constexpr std::uint64_t kMB = 1 << 20;
  const struct {
    int cores;
    std::uint64_t memory;
    int most;
  } cases[] = {
      {15, 64000 * kMB, 60}, {32, 64000 * kMB, 64}, {2, 64000 * kMB, 8},
      {16, 600 * kMB, 10},   {16, 10 * kMB, 1},     {0, 64000 * kMB, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CDxTask::MostJobs(c.cores, c.memory), c.most) << c.cores << " " << c.memory;
  // This machine's follows its available memory, which moves: only its bounds are fixed.
  const int bound = std::min(64, 4 * std::max(1, int(std::thread::hardware_concurrency())));
  CDxTask task;
  task.SetJobs(2147483647);
  EXPECT_GE(task.Jobs(), 1);
  EXPECT_LE(task.Jobs(), bound);
  task.SetJobs(3);
  EXPECT_EQ(task.Jobs(), std::min(3, CDxTask::MostJobs()));
  task.SetJobs(0);
  EXPECT_GE(task.Jobs(), 1);
  EXPECT_LE(task.Jobs(), bound);
}

// With two jobs, two items convert at once and never more; two of them wanting one name end
// under two names, and every message still comes one at a time.
TEST_F(DxTaskTest, SeveralItemsConvertAtOnceUpToTheJobs) {
  std::string input = Make("av.mkv", kAv);
  rules.sampleDelayMs = 2;
  CDxTask task;
  CTaskLog log;
  int running = 0, most = 0;
  std::atomic<int> inside{0};
  bool overlapped = false;
  log.onMessage = [&](const CTaskLog::SEntry& e) {
    overlapped = overlapped || inside.fetch_add(1) != 0;
    if (e.code == kDxTaskItemStarted) most = std::max(most, ++running);
    if (e.code == kDxTaskItemEnded) --running;
    inside.fetch_sub(1);
  };
  Attach(task, log);
  task.SetJobs(2);
  EXPECT_EQ(task.Jobs(), 2);
  task.SetData({Item(input, "a.mp4"), Item(input, "same.mp4"), Item(input, "same.mp4"),
                Item(input, "d.mp4")});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(120000));
  EXPECT_EQ(most, 2);
  EXPECT_FALSE(overlapped) << "a listener was called twice at once";
  for (const SDxItemResult& r : task.Results()) EXPECT_TRUE(r.succeeded) << r.error;
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.mp4", "d.mp4", "same (1).mp4", "same.mp4"}));
  ASSERT_EQ(log.Of(kDxTaskEnded).size(), 1u);
  EXPECT_EQ(log.Of(kDxTaskEnded)[0].count, 4);
  task.SetJobs(0);
  EXPECT_EQ(task.Jobs(), CDxTask::DefaultJobs());
  EXPECT_GE(CDxTask::DefaultJobs(), 1);
  EXPECT_LE(CDxTask::DefaultJobs(), CDxTask::MostJobs());
}

TEST_F(DxTaskTest, ReplacesAnExistingOutputOnlyWhenAskedAndOnlyOnSuccess) {
  std::string input = Make("av.mkv", kAv);
  std::string out = dir + "/out.mp4";
  {
    // The exporter fails midway: the old file stays as it was and no partial file remains.
    std::ofstream(out) << "old";
    rules.failVideoAt = 10;
    CDxTask task;
    CTaskLog log;
    Attach(task, log);
    SDxTaskItem item = Item(input, "out.mp4");
    item.overwrite = true;
    task.SetData({item});
    task.Start();
    ASSERT_TRUE(task.Wait(30000));
    EXPECT_FALSE(task.Results()[0].succeeded);
    EXPECT_NE(task.Results()[0].error.find("failed"), std::string::npos) << task.Results()[0].error;
    EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});
    EXPECT_EQ(Text(out), "old");
  }
  rules.failVideoAt = -1;
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  SDxTaskItem item = Item(input, "out.mp4");
  item.overwrite = true;
  task.SetData({item});
  task.Start();
  ASSERT_TRUE(task.Wait(30000));
  EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
  EXPECT_EQ(Text(out), "partial recorded\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});
}

// The filter's stop fails (the last bytes did not fit): the item fails with the filter's reason
// and what to do, and the file it would have replaced stays.
TEST_F(DxTaskTest, AStopThatFailsKeepsTheOldFileAndGivesTheFiltersReason) {
  std::string out = dir + "/out.mp4";
  std::ofstream(out) << "old";
  rules.failStop = "no space left on the output device";
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  SDxTaskItem item = Item(Make("av.mkv", kAv), "out.mp4");
  item.overwrite = true;
  task.SetData({item});
  task.Start();
  ASSERT_TRUE(task.Wait(30000));
  ASSERT_EQ(task.Results().size(), 1u);
  EXPECT_FALSE(task.Results()[0].succeeded);
  EXPECT_EQ(task.Results()[0].result, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(task.Results()[0].error,
            "Cannot write \"" + out +
                "\": no space left on the output device; free some space there or choose another "
                "output folder");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.mp4"});
  EXPECT_EQ(Text(out), "old");
}

// Sound that cannot be decoded (no decoder for its codec, or every packet damaged) becomes
// silence of the file's length, and the item says so, naming the stream and why.
TEST_F(DxTaskTest, SoundThatCannotBeDecodedIsSilenceAndSaidSo) {
  const std::string avi = Make("sound.avi",
                               "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                               "sine=f=440:r=48000:d=2 -c:v mpeg4 -c:a pcm_s16le");
  // The same file with its sound's format tag one no decoder knows.
  std::string bytes = Text(avi);
  const std::size_t format = bytes.find("strf", bytes.find("auds"));
  ASSERT_NE(format, std::string::npos);
  bytes[format + 8] = '\x77';
  bytes[format + 9] = '\x77';
  const std::string unknown = dir + "/unknown_sound.avi";
  std::ofstream(unknown, std::ios::binary) << bytes;
  const std::string damaged =
      Make("damaged_sound.mkv", std::string(kAv) + " -c:a aac -bsf:a noise=amount=2");
  struct Case {
    std::string source;
    std::string warning;
  } cases[] = {
      {unknown,
       "the sound (stream 1, an unknown codec, tag 0x7777) cannot be decoded: there is no "
       "decoder for it; the file has silence in its place"},
      {damaged,
       "the sound (stream 1, aac) could not be decoded: every packet of it is damaged; the "
       "file has silence in its place"},
      {avi, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CDxTask task;
    CTaskLog log;
    Attach(task, log);
    SDxTaskItem item = Item(c.source, fs::path(c.source).stem().string() + ".mp4");
    item.silentAudio = true;
    task.SetData({item});
    task.Start();
    ASSERT_TRUE(task.Wait(30000));
    ASSERT_EQ(task.Results().size(), 1u);
    EXPECT_TRUE(task.Results()[0].succeeded) << task.Results()[0].error;
    EXPECT_EQ(task.Results()[0].warning, c.warning);
    // Sound of the file's length reached the filter all the same.
    REFERENCE_TIME end = 0;
    for (const SRecordedSample& s : made.back()->AudioIn()->samples) end = std::max(end, s.stop);
    EXPECT_NEAR(end / 1e7, 2.0, 0.05);
  }
}

TEST_F(DxTaskTest, CancelStopsTheItemKeepsNothingAndSkipsTheRest) {
  rules.sampleDelayMs = 20;
  std::string input = Make("av.mkv", kAv);
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  log.onMessage = [&](const CTaskLog::SEntry& e) {
    if (e.code == kDxTaskProgress && e.position > 0.2) task.Cancel();
  };
  task.SetData({Item(input, "one.mp4"), Item(input, "two.mp4")});
  task.Start();
  ASSERT_TRUE(task.Wait(30000));
  auto ends = log.Of(kDxTaskItemEnded);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].cancelled);
  EXPECT_FALSE(ends[0].succeeded);
  EXPECT_TRUE(log.entries.back().cancelled);
  EXPECT_TRUE(Files().empty());
}

// While the task runs: an item stopped on its own keeps nothing and the others go on, items join
// the end of the list and convert, and one stopped before it started never starts.
TEST_F(DxTaskTest, WhileItRunsItemsJoinAndOneStopsOnItsOwn) {
  rules.sampleDelayMs = 10;
  const std::string input = Make("av.mkv", kAv);
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  LONG joined = -2;
  bool cancelled = false;
  log.onMessage = [&](const CTaskLog::SEntry& e) {
    if (e.code == kDxTaskProgress && e.item == 0 && e.position > 0.2 && joined == -2) {
      joined = task.AddItems({Item(input, "c.mp4"), Item(input, "d.mp4")});
      task.CancelItem(joined + 1);
    }
    if (e.code == kDxTaskProgress && e.item == 0 && e.position > 0.6 && !cancelled) {
      cancelled = true;
      task.CancelItem(0);
    }
  };
  task.SetJobs(3);
  task.SetData({Item(input, "a.mp4"), Item(input, "b.mp4")});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(120000));
  EXPECT_EQ(joined, 2);
  std::map<LONG, CTaskLog::SEntry> ends;
  for (const CTaskLog::SEntry& e : log.Of(kDxTaskItemEnded)) ends[e.item] = e;
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_TRUE(ends[0].cancelled);
  EXPECT_TRUE(ends[1].succeeded) << ends[1].error;
  EXPECT_TRUE(ends[2].succeeded) << ends[2].error;
  EXPECT_TRUE(ends[3].cancelled);
  for (const CTaskLog::SEntry& e : log.Of(kDxTaskItemStarted)) EXPECT_NE(e.item, 3) << "started";
  // The third at once starts beside the two, not after one of them.
  auto at = [&log](LONG code, LONG item) {
    for (std::size_t i = 0; i < log.entries.size(); ++i)
      if (log.entries[i].code == code && log.entries[i].item == item) return i;
    return log.entries.size();
  };
  EXPECT_LT(at(kDxTaskItemStarted, 2), at(kDxTaskItemEnded, 0));
  EXPECT_LT(at(kDxTaskItemStarted, 2), at(kDxTaskItemEnded, 1));
  EXPECT_EQ(Files(), (std::vector<std::string>{"b.mp4", "c.mp4"}));
  ASSERT_EQ(task.Results().size(), 4u);
  EXPECT_FALSE(log.entries.back().cancelled) << "the task itself was not";
  EXPECT_EQ(task.AddItems({Item(input, "e.mp4")}), -1) << "it has ended";
}

// Told to start no more, the task lets the items converting finish and starts no other.
TEST_F(DxTaskTest, StopTakingFinishesWhatConvertsAndStartsNoMore) {
  rules.sampleDelayMs = 5;
  const std::string input = Make("av.mkv", kAv);
  CDxTask task;
  CTaskLog log;
  Attach(task, log);
  LONG late = -2;
  log.onMessage = [&](const CTaskLog::SEntry& e) {
    if (e.code == kDxTaskProgress && e.position > 0.2 && late == -2) {
      task.StopTaking();
      late = task.AddItems({Item(input, "c.mp4")});
    }
  };
  task.SetData({Item(input, "a.mp4"), Item(input, "b.mp4")});
  ASSERT_TRUE(task.Start());
  ASSERT_TRUE(task.Wait(60000));
  EXPECT_EQ(late, -1);
  ASSERT_EQ(log.Of(kDxTaskItemEnded).size(), 1u);
  EXPECT_TRUE(log.Of(kDxTaskItemEnded)[0].succeeded);
  EXPECT_EQ(log.Of(kDxTaskItemStarted).size(), 1u);
  EXPECT_EQ(Files(), std::vector<std::string>{"a.mp4"});
  EXPECT_FALSE(task.Results()[1].succeeded || task.Results()[1].cancelled) << "never started";
}

// A cancel ends the source's reading, and its streams end as a file's would: what completes
// after it is the cut-short file, which is not kept.
TEST_F(DxTaskTest, ACancelSeenFirstByTheSourceIsStillACancel) {
  CDxTask task;
  rules.onVideoSample = [&task](int index) {
    if (index == 5) task.Cancel();
  };
  CTaskLog log;
  Attach(task, log);
  task.SetData({Item(Make("av.mkv", kAv), "cut.mp4")});
  task.Start();
  ASSERT_TRUE(task.Wait(30000));
  auto ends = log.Of(kDxTaskItemEnded);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].cancelled);
  EXPECT_FALSE(ends[0].succeeded);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DxTaskTest, DestroyingARunningTaskCancelsIt) {
  rules.sampleDelayMs = 50;
  CTaskLog log;
  {
    CDxTask task;
    Attach(task, log);
    task.SetData({Item(Make("av.mkv", kAv), "late.mp4")});
    task.Start();
  }
  EXPECT_TRUE(Files().empty());
}
