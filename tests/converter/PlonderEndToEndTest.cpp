// The window converts as a person would have it: files added through its pickers, a device and
// a folder chosen in its panels, Convert; the files are written and read right by ffprobe, a
// failing file says why in the list while the others complete, a finished file is handed to a
// media library, Stop leaves no partial file, and the list comes back after a restart or, from
// a damaged file, starts empty with the file set aside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "ConversionCheck.h"
#include "PlonderFixture.h"
#include "appframe2/DeviceProfile.h"
#include "appframe2/PanelControls.h"
#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "converter/Resources.h"
#include "mfc/Notify.h"
#include "platform/mfc/GuiTest.h"
#include "support/Probe.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class PlonderEndToEnd : public CPlonderFixture {
 protected:
  void SetUp() override {
    Environment();  // the registry with pspexport.ax, the user's folders
    fs::remove_all(PlonderFolder());
  }
  static std::string PlonderFolder() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Quorvane G5/Plonder";
  }
  CConversionList& Items() { return *Panel().GetData().GetConversionList(); }
  // Answers the next file picker with `paths` (one folder's files, or a folder).
  static void Pick(const std::vector<std::string>& paths) {
    auto chosen = std::make_shared<bool>(false);
    // Answered again while the dialog stays open (it refuses an accept while it still reads its
    // folder): the choice is made once, or each try would start the reading again.
    WhenModal<QFileDialog>([paths, chosen](QFileDialog* dialog) {
      if (!*chosen) {
        *chosen = true;
        // A folder is picked by going into it: a selection made before the dialog has read
        // its folder may be lost.
        if (paths.size() == 1 && fs::is_directory(paths[0])) {
          dialog->setDirectory(QString::fromStdString(paths[0]));
        } else {
          QString names;
          for (const std::string& p : paths)
            names += "\"" + QString::fromStdString(fs::path(p).filename().string()) + "\" ";
          dialog->setDirectory(QString::fromStdString(fs::path(paths[0]).parent_path().string()));
          // Typed, as a person may: a selection of names the dialog has not read yet is lost.
          if (auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"))
            typed->setText(names.trimmed());
          else
            dialog->selectFile(names.trimmed());
        }
      }
      static_cast<QDialog*>(dialog)->accept();
    });
  }
  template <typename T>
  T* Control(UINT id) {
    CWnd* control = Panel().GetDescendantWindow(id);
    return control != nullptr ? qobject_cast<T*>(control->GetWidget()) : nullptr;
  }
  static void Choose(QComboBox* combo, const QString& text) {
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
    emit combo->activated(at);
  }
  bool AllEnded() {
    for (const auto& item : Items().GetItems())
      if (item->GetState() == EConversionState::Waiting ||
          item->GetState() == EConversionState::Converting)
        return false;
    return !Panel().IsConverting();
  }
  // A file is being written into `folder`: its hidden temporary file is there.
  static bool WritingIn(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().find(".partial-") != std::string::npos) return true;
    return false;
  }
  void ChooseFolder(const std::string& folder) {
    Pick({folder});
    QTest::mouseClick(Control<QPushButton>(IDC_BROWSE_FOLDER), Qt::LeftButton);
    ASSERT_EQ(Panel().GetData().GetSettings().outputFolder, folder);
  }
};

TEST_F(PlonderEndToEnd, ConvertsTheListThroughTheWindowsOwnCommands) {
  const std::string av = AudioVideoInput();
  const std::string silent = VideoOnlyInput();
  const std::string broken = Environment() + "/media/broken.mp4";
  std::ofstream(broken) << "this is no media file";
  const std::string shared = Shared("mov_h264_aac_640x428.mov");
  const std::string out = NewFolder("window_out");
  const std::string library = std::string(std::getenv("HOME")) + "/Videos";
  fs::remove_all(library);

  Start();
  frame->ShowWindow(SW_SHOW);
  Pick({av, broken, silent});
  Command(ID_VIDEO_ADD_FILES);
  Pick({shared});
  Command(ID_VIDEO_ADD_FILES);
  ASSERT_EQ(Items().GetCount(), 4);
  Choose(Control<QComboBox>(IDC_DEVICE), "PSP");
  EXPECT_EQ(Panel().GetData().GetDevice(), "PSP");
  ChooseFolder(out);
  Choose(Control<QComboBox>(IDC_SYNC), "Add them to Windows Media Player");

  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(3)));
  CDvdMediaConversionListControl& list = Panel().GetConversionList();
  std::vector<std::string> written;
  for (int row = 0; row < Items().GetCount(); ++row) {
    CMediaConversionData* item = Items().GetAt(row);
    const std::string status = list.GetItemText(row, CMediaConversionListControl::kColumnStatus);
    if (item->GetInput()->GetPath() == broken) {
      EXPECT_EQ(item->GetState(), EConversionState::Failed);
      EXPECT_EQ(status.rfind("Failed: ", 0), 0u) << status;
      EXPECT_NE(item->GetError().find("broken.mp4"), std::string::npos) << "the reason names it";
      EXPECT_EQ(status.find(fs::path(broken).parent_path().string()), std::string::npos)
          << "the row names the file already: " << status;
      continue;
    }
    EXPECT_EQ(status, "Completed for PSP")
        << item->GetInput()->GetName() << ": " << item->GetError();
    EXPECT_EQ(fs::path(item->GetOutput()).parent_path(), out);
    written.push_back(item->GetOutput());
  }
  ASSERT_EQ(written.size(), 3u);
  for (const std::string& file : written) {
    const SStreams s = ReadStreams(file);
    ASSERT_GE(s.video, 0) << file;
    ASSERT_GE(s.audio, 0) << file << ": a silent input gets a silent track";
    EXPECT_EQ(s.Stream(s.video, "codec_name"), "mpeg4") << file;
    EXPECT_EQ(s.Stream(s.video, "width"), "320") << file;
    EXPECT_EQ(s.Stream(s.video, "height"), "240") << file;
    EXPECT_EQ(s.Stream(s.audio, "codec_name"), "aac") << file;
    EXPECT_GT(s.duration, 0.1) << file;
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(file, errors)) << file << ": " << errors;
    EXPECT_TRUE(fs::exists(library + "/" + fs::path(file).filename().string()))
        << "handed to the media library: " << file;
  }
  EXPECT_EQ(FolderEntries(out).size(), 3u) << "no temporary file is left";

  // Saved as it went; after a restart the same list, states and files.
  Stop();
  Start();
  ASSERT_EQ(Items().GetCount(), 4);
  int completed = 0;
  for (const auto& item : Items().GetItems()) {
    if (item->GetState() == EConversionState::Completed) {
      ++completed;
      EXPECT_TRUE(fs::exists(item->GetOutput()));
    } else {
      EXPECT_EQ(item->GetState(), EConversionState::Failed);
      EXPECT_NE(item->GetError().find("broken.mp4"), std::string::npos);
    }
  }
  EXPECT_EQ(completed, 3);
  EXPECT_EQ(Panel().GetData().GetDevice(), "PSP");
  EXPECT_EQ(Panel().GetData().GetSettings().outputFolder, out);
}

// A library that cannot take the file: the file is converted, and the item says why it was not
// added, in the sync tool's words.
TEST_F(PlonderEndToEnd, AFileTheLibraryCannotTakeSaysWhy) {
  const std::string library = std::string(std::getenv("HOME")) + "/Videos";
  fs::remove_all(library);
  std::ofstream(library) << "a regular file where the library's folder should be";
  const std::string out = NewFolder("window_sync_refused");
  Start();
  Items().Add(AudioVideoInput());
  Choose(Control<QComboBox>(IDC_DEVICE), "PSP");
  ChooseFolder(out);
  Choose(Control<QComboBox>(IDC_SYNC), "Add them to Windows Media Player");
  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(1)));
  fs::remove(library);
  CMediaConversionData* item = Items().GetAt(0);
  EXPECT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
  EXPECT_EQ(item->GetWarning(), "not added to Windows Media Player: its import folder \"" +
                                    library +
                                    "\" cannot be made: the output folder does not exist");
}

TEST_F(PlonderEndToEnd, StopMidwayLeavesNoPartialFileAndTheNextConvertTakesTheFileAgain) {
  const std::string input = LongInput();
  const std::string out = NewFolder("window_stop");
  Start();
  Pick({input});
  Command(ID_VIDEO_ADD_FILES);
  ChooseFolder(out);
  Command(ID_VIDEO_CONVERT);
  CMediaConversionData* item = Items().GetAt(0);
  ASSERT_NE(item, nullptr);
  // As soon as its file is being written.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return item->GetState() == EConversionState::Converting && !FolderEntries(out).empty();
      },
      std::chrono::minutes(1)));
  Command(ID_VIDEO_STOP);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::seconds(30)));
  EXPECT_EQ(item->GetState(), EConversionState::Stopped);
  EXPECT_EQ(Panel().GetConversionList().GetItemText(0, CMediaConversionListControl::kColumnStatus),
            "Stopped");
  EXPECT_TRUE(FolderEntries(out).empty()) << "nothing of the stopped file is left";
  // The next Convert takes it again.
  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
  EXPECT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
  EXPECT_EQ(Panel().GetData().GetDevice(), "iPod") << "none chosen: the default";
  EXPECT_EQ(FolderEntries(out),
            std::vector<std::string>{"long_60s" + Panel().GetData().GetDeviceProfile()->extension});
}

// Taken out of the list while it converts, a file stops: nothing of it is written, and Undo
// brings its row back saying so, while the others go on.
TEST_F(PlonderEndToEnd, RemovingAConvertingFileStopsItAndUndoShowsItStopped) {
  const std::string out = NewFolder("window_remove");
  Start();
  Items().Add(SlowInput());
  Items().Add(AudioVideoInput());
  ChooseFolder(out);
  Command(ID_VIDEO_CONVERT);
  CMediaConversionData* slow = Items().GetAt(0);
  ASSERT_TRUE(
      PumpUntil([&] { return WritingIn(out) && slow->GetPercent() > 0; }, std::chrono::minutes(1)));
  Panel().GetConversionList().SelectItem(slow);
  Command(ID_VIDEO_REMOVE);
  ASSERT_EQ(Items().GetCount(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !Panel().IsConverting(); }, std::chrono::minutes(2)));
  Pump();
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"av_640x480.m4v"})
      << "nothing of the removed file is left";
  Command(ID_EDIT_UNDO);
  ASSERT_EQ(Items().GetCount(), 2);
  EXPECT_EQ(Items().GetAt(0), slow);
  EXPECT_EQ(slow->GetState(), EConversionState::Stopped);
  EXPECT_EQ(Panel().GetConversionList().GetItemText(0, CMediaConversionListControl::kColumnStatus),
            "Stopped");
}

// Convert while files convert adds what waits to the running conversion: the file converting
// goes on where it was, the one added converts beside it.
TEST_F(PlonderEndToEnd, ConvertDuringARunAddsWhatWaitsAndRestartsNothing) {
  const std::string out = NewFolder("window_join");
  Start();
  Items().Add(SlowInput());
  ChooseFolder(out);
  Command(ID_VIDEO_CONVERT);
  CMediaConversionData* slow = Items().GetAt(0);
  ASSERT_TRUE(PumpUntil([&] { return slow->GetPercent() >= 1; }, std::chrono::minutes(1)));
  CPlonderTask* task = Panel().GetTask();
  int least = slow->GetPercent();
  CMediaConversionData* added = Items().Add(AudioVideoInput());
  Command(ID_VIDEO_CONVERT);
  EXPECT_EQ(Panel().GetTask(), task) << "the same conversion";
  ASSERT_TRUE(PumpUntil(
      [&] {
        least = std::min(least, slow->GetPercent());
        return added->GetState() == EConversionState::Completed;
      },
      std::chrono::minutes(2)))
      << added->GetStatusText();
  EXPECT_EQ(slow->GetState(), EConversionState::Converting) << "still converting, never again";
  EXPECT_GE(least, 1) << "its progress never went back";
  EXPECT_EQ(task->GetItemCount(), 2) << "the slow file joined no second time";
  Command(ID_VIDEO_STOP);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(1)));
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"av_640x480.m4v"});
}

// A file converted for one device converts again for another on request, asked once, and what
// was written is kept, even with Replace on; Convert Again does it for the selected row.
TEST_F(PlonderEndToEnd, ConvertingAgainForAnotherDeviceKeepsWhatWasWritten) {
  const std::string out = NewFolder("window_again");
  Start();
  CMediaConversionData* item = Items().Add(AudioVideoInput());
  Choose(Control<QComboBox>(IDC_DEVICE), "PSP");
  ChooseFolder(out);
  SPlonderSettings settings = Panel().GetData().GetSettings();
  settings.overwrite = true;
  Panel().GetData().SetSettings(settings);
  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
  ASSERT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
  EXPECT_EQ(item->GetStatusText(), "Completed for PSP");
  const std::string first = item->GetOutput();
  const auto written = fs::last_write_time(first);

  Choose(Control<QComboBox>(IDC_DEVICE), "MPEG-4");
  std::string asked;
  WhenModal<QMessageBox>([&asked](QMessageBox* box) {
    asked = box->text().toStdString();
    box->button(QMessageBox::Yes)->click();
  });
  Command(ID_VIDEO_CONVERT);
  EXPECT_NE(asked.find("again for MPEG-4"), std::string::npos) << asked;
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
  ASSERT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
  EXPECT_EQ(item->GetStatusText(), "Completed for MPEG-4");
  EXPECT_NE(item->GetOutput(), first);
  EXPECT_EQ(fs::last_write_time(first), written) << "the PSP's file is kept as it was";

  // Nothing else to convert: said, not asked.
  Command(ID_VIDEO_CONVERT);
  EXPECT_FALSE(Panel().IsConverting());
  Panel().GetConversionList().SelectItem(item);
  Command(ID_VIDEO_CONVERT_AGAIN);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
  ASSERT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
  EXPECT_EQ(FolderEntries(out).size(), 3u) << "each conversion its own file";
  for (const std::string& name : FolderEntries(out)) {
    const SStreams s = ReadStreams(out + "/" + name);
    EXPECT_GE(s.video, 0) << name;
  }
}

// Stop This File stops the selected file while the others finish; Stop After Running Files lets
// the file converting finish and starts no other.
TEST_F(PlonderEndToEnd, StopChoicesStopOneFileOrWhatWaits) {
  const std::string out = NewFolder("window_stop_one");
  Start();
  Items().Add(SlowInput());
  Items().Add(AudioVideoInput());
  Items().Add(VideoOnlyInput());
  ChooseFolder(out);
  SPlonderSettings settings = Panel().GetData().GetSettings();
  settings.jobs = 3;
  Panel().GetData().SetSettings(settings);
  Command(ID_VIDEO_CONVERT);
  CMediaConversionData* slow = Items().GetAt(0);
  ASSERT_TRUE(PumpUntil([&] { return slow->GetPercent() > 0; }, std::chrono::minutes(1)));
  Panel().GetConversionList().SelectItem(slow);
  Command(ID_VIDEO_STOP_FILE);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
  EXPECT_EQ(slow->GetState(), EConversionState::Stopped);
  EXPECT_EQ(Items().GetAt(1)->GetState(), EConversionState::Completed)
      << Items().GetAt(1)->GetError();
  EXPECT_EQ(Items().GetAt(2)->GetState(), EConversionState::Completed)
      << Items().GetAt(2)->GetError();
  EXPECT_EQ(FolderEntries(out),
            (std::vector<std::string>{"av_640x480.m4v", "video_only_25fps.m4v"}));

  Items().RemoveAll();
  Items().Add(LongInput());
  CMediaConversionData* next = Items().Add(AudioVideoInput());
  settings.jobs = 1;
  Panel().GetData().SetSettings(settings);
  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(
      PumpUntil([&] { return Items().GetAt(0)->GetState() == EConversionState::Converting; },
                std::chrono::minutes(1)));
  Command(ID_VIDEO_STOP_AFTER);
  ASSERT_TRUE(PumpUntil([&] { return !Panel().IsConverting(); }, std::chrono::minutes(2)));
  Pump();
  EXPECT_EQ(Items().GetAt(0)->GetState(), EConversionState::Completed);
  EXPECT_EQ(next->GetState(), EConversionState::Waiting) << "it waits for the next Convert";
}

// While the list converts, each converting row shows its progress as a bar and the status bar
// the whole list's; at the end the window says how it went, and says it on the desktop too when
// the window is not the active one.
TEST_F(PlonderEndToEnd, TheListsProgressShowsAndItsEndIsTold) {
  const std::string out = NewFolder("window_progress");
  std::vector<std::string> notes;
  AfxSetNotifier([&notes](const std::string& title, const std::string& text) {
    notes.push_back(title + ": " + text);
    return true;
  });
  Start();
  Items().Add(SlowInput());
  Items().Add(AudioVideoInput());
  ChooseFolder(out);
  Command(ID_VIDEO_CONVERT);
  CMediaConversionData* slow = Items().GetAt(0);
  CStatusBar& status = frame->GetStatusBar();
  const int pane = status.CommandToIndex(ID_INDICATOR_PROGRESS);
  ASSERT_GE(pane, 0);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return slow->GetPercent() >= 1 &&
               Items().GetAt(1)->GetState() == EConversionState::Completed;
      },
      std::chrono::minutes(1)));
  const int row =
      Panel().GetConversionList().GetItemProgress(0, CMediaConversionListControl::kColumnStatus);
  EXPECT_GE(row, 1) << "the converting row's bar";
  EXPECT_EQ(
      Panel().GetConversionList().GetItemProgress(1, CMediaConversionListControl::kColumnStatus),
      -1)
      << "a completed row has none";
  EXPECT_GE(status.GetPaneProgress(pane), 50) << "one of two done";
  const std::string whole = status.GetPaneText(pane);
  EXPECT_TRUE(
      std::regex_match(whole, std::regex("1 of 2 \xC2\xB7 \\d+ %( \xC2\xB7 \\d+:\\d\\d left)?")))
      << whole;
  Command(ID_VIDEO_STOP);
  ASSERT_TRUE(PumpUntil([&] { return !Panel().IsConverting() && !notes.empty(); },
                        std::chrono::minutes(1)));
  Pump();
  EXPECT_EQ(status.GetPaneProgress(pane), -1);
  const int message = status.CommandToIndex(ID_SEPARATOR);
  const std::string told = status.GetShownText(message);
  EXPECT_EQ(told.rfind("1 converted, 0 failed, 1 stopped in ", 0), 0u) << told;
  ASSERT_EQ(notes.size(), 1u) << "the window is not the active one";
  EXPECT_NE(notes[0].find(told), std::string::npos) << notes[0];
  // The message stays under the prompts of the menus.
  QStatusTipEvent prompt("Start conversion");
  QApplication::sendEvent(frame->GetWidget(), &prompt);
  QStatusTipEvent gone("");
  QApplication::sendEvent(frame->GetWidget(), &gone);
  EXPECT_EQ(status.GetShownText(message), told);

  // Seen in the window, the end is not told on the desktop.
  frame->GetWidget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame->GetWidget()));
  Items().RemoveAll();
  Items().Add(VideoOnlyInput());
  Command(ID_VIDEO_CONVERT);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(1)));
  Pump();
  EXPECT_EQ(status.GetShownText(message).rfind("1 file converted in ", 0), 0u)
      << status.GetShownText(message);
  EXPECT_EQ(notes.size(), 1u);
  AfxSetNotifier(Silent());
}

// Pause holds the whole list however long (QUORVANE_PAUSE_SECONDS, 3 unless told; past a minute
// it outlasts every wait for media the engines have), and Resume goes on where each file was:
// through FFmpeg and through a QuickTime export alike, each file whole and interleaved.
TEST_F(PlonderEndToEnd, PauseHoldsTheListAndResumeMakesWholeInterleavedFiles) {
  const char* told = std::getenv("QUORVANE_PAUSE_SECONDS");
  const int pause = told != nullptr && std::atoi(told) > 0 ? std::atoi(told) : 3;
  const std::string input = SlowInput();
  for (const char* device : {"PSP", "iPod"}) {
    SCOPED_TRACE(device);
    const std::string out = NewFolder(std::string("window_pause_") + device);
    Start();
    CMediaConversionData* item = Items().Add(input);
    Choose(Control<QComboBox>(IDC_DEVICE), device);
    ChooseFolder(out);
    Command(ID_VIDEO_CONVERT);
    ASSERT_TRUE(PumpUntil([&] { return item->GetPercent() >= 1; }, std::chrono::minutes(1)));
    Command(ID_VIDEO_PAUSE);
    EXPECT_TRUE(Panel().IsPaused());
    EXPECT_EQ(item->GetStatusText().rfind("Paused at ", 0), 0u) << item->GetStatusText();
    // Once what was on its way has landed, nothing moves.
    PumpUntil([] { return false; }, std::chrono::seconds(1));
    const int held = item->GetPercent();
    PumpUntil([] { return false; }, std::chrono::seconds(pause));
    EXPECT_EQ(item->GetPercent(), held) << "it went on during the pause";
    EXPECT_EQ(item->GetState(), EConversionState::Converting);
    Command(ID_VIDEO_PAUSE);
    EXPECT_FALSE(Panel().IsPaused());
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(3)));
    ASSERT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
    const SPacketSpan video = PacketSpan(item->GetOutput(), "v:0");
    const SPacketSpan audio = PacketSpan(item->GetOutput(), "a:0");
    EXPECT_NEAR(video.end, 600, 0.5) << "the whole length";
    EXPECT_NEAR(audio.end, 600, 0.5);
    EXPECT_EQ(DecodeErrors(item->GetOutput()), "");
    const SInterleave found = Interleave(item->GetOutput());
    EXPECT_LE(found.lead, 1.0 + found.longestPacket);
    Stop();
  }
}

// A list file that cannot be read, a damaged one or a FIFO (which would keep the window from ever
// appearing), is set aside with a message, and the window starts with an empty list.
TEST_F(PlonderEndToEnd, AListThatCannotBeReadIsSetAsideAndTheProgramStartsEmpty) {
  const std::string file = PlonderFolder() + "/Plonder.xml";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* said;
  } cases[] = {
      {"damaged",
       [&] { std::ofstream(file) << "<Plonder version=\"1\"><Items><Item input=\"/a.mov\" sta"; },
       "cannot be read: it is not a well-formed XML file"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
       "cannot be read: it is a FIFO (a named pipe), not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(PlonderFolder());
    fs::create_directories(PlonderFolder());
    c.make();
    std::string said;
    WhenModal<QMessageBox>([&said](QMessageBox* box) {
      said = box->text().toStdString();
      box->accept();
    });
    Start();
    ASSERT_TRUE(PumpUntil([&] { return !said.empty(); }));
    EXPECT_TRUE(frame->GetWidget()->isVisible()) << "the window appears";
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(Items().GetCount(), 0);
    std::vector<std::string> aside;
    for (const std::string& name : FolderEntries(PlonderFolder()))
      if (name.rfind("Plonder.xml.damaged-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(said.find(aside[0]), std::string::npos) << "the message says where it went";
    // The next change is kept in a new, whole file.
    Items().Add(AudioVideoInput());
    ASSERT_TRUE(PumpUntil([&] { return fs::is_regular_file(file); }));
    Stop();
    Start();
    EXPECT_EQ(Items().GetCount(), 1);
    Stop();
  }
}

// Artist, Album and Genre typed in the Output Directory panel reach the file of every device,
// in the item types its readers read: an item list, or a movie's text items.
TEST_F(PlonderEndToEnd, ArtistAlbumAndGenreTypedInTheWindowReachTheFilesOfEveryDevice) {
  const std::string input =
      Make("window_tags.mp4",
           {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
            "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
  Start();
  frame->ShowWindow(SW_SHOW);
  const std::pair<UINT, QString> typed[] = {{IDC_ARTIST, QString::fromUtf8("Zoë Ångström")},
                                            {IDC_ALBUM, QString::fromUtf8("Пётр и лето")},
                                            {IDC_GENRE, "Jazz"}};
  for (const auto& [id, text] : typed) {
    QLineEdit* edit = Control<QLineEdit>(id);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Key by key, each with its text, as a keyboard types them (QTest's own clicks take ASCII
    // only).
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QApplication::sendEvent(edit, &release);
    }
  }
  EXPECT_EQ(Panel().GetData().GetSettings().album, "Пётр и лето");
  for (const SDeviceProfile& device : DeviceProfiles()) {
    SCOPED_TRACE(device.name);
    Command(ID_VIDEO_REMOVE_COMPLETED);
    Pick({input});
    Command(ID_VIDEO_ADD_FILES);
    ASSERT_EQ(Items().GetCount(), 1);
    Choose(Control<QComboBox>(IDC_DEVICE), QString::fromStdString(device.name));
    const std::string out =
        NewFolder("window_tags/" + std::to_string(&device - &DeviceProfiles()[0]));
    ChooseFolder(out);
    Command(ID_VIDEO_CONVERT);
    ASSERT_TRUE(PumpUntil([&] { return AllEnded(); }, std::chrono::minutes(2)));
    CMediaConversionData* item = Items().GetAt(0);
    ASSERT_EQ(item->GetState(), EConversionState::Completed) << item->GetError();
    const bool movie = device.extension == ".mov";
    const auto tags = ExifTags(item->GetOutput(), movie ? "UserData" : "ItemList");
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"Artist", "Zoë Ångström"},
                                      {"Album", "Пётр и лето"},
                                      {"Genre", "Jazz"}}) {
      auto it = tags.find(name);
      EXPECT_TRUE(it != tags.end() && it->second == value) << name << " in " << item->GetOutput();
    }
  }
}

}  // namespace
