// The converter's window as its program puts it together, offscreen: sections and panels in
// their order, the device it starts with, the commands' states, the panel's messages, the keys,
// and the commands that only tell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "PlonderFixture.h"
#include "appframe2/DeviceProfile.h"
#include "appframe2/PanelControls.h"
#include "appframe2/PlonderFormatDecision.h"
#include "appframe2/ProgramOptionsDialog.h"
#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "converter/Resources.h"
#include "graphengine2/DxTask.h"
#include "platform/mfc/GuiTest.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "uikit/PanelMessages.h"
#include "win32/ShellFolders.h"
#include "winkit/FileUtils.h"

namespace {

namespace fs = std::filesystem;

// Only joins the folder and the name and does not look whether the file exists, so a misspelt name
// shows up later, as a failing expectation in the test that used it.
std::string Media(const std::string& name) {
  return std::string(QUORVANE_SHARED_MEDIA) + "/" + name;
}

// Tells a test that a broadcaster was deleted without the test touching the deleted object. The
// message is passed on to CListener after it is noted, so whatever the base does on it still
// happens. The flag is a plain bool: ConvertTwice attaches the watch only after the task has ended
// and reads it after the command that deletes the task.
class CDeathWatch : public CListener {
 public:
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code == kBroadcasterDying) dead = true;
    return CListener::ListenToMessage(code, p, q);
  }
  bool dead = false;
};

// Each test gets its own settings, home folder and registry file under one temporary folder, so
// tests cannot see each other's stored device or list, while a Stop and Start inside one test does
// find what was stored. The window is not started here: a test calls Start itself, and the base's
// TearDown stops it before the members below are destroyed.
class PlonderWindow : public CPlonderFixture {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so no test runs with its
  // paths pointing at a folder that was not made.
  void SetUp() override { ASSERT_TRUE(temp.Made()); }

  CDvdMediaConversionListControl& List() { return Panel().GetConversionList(); }
  // Asks the frame for a command's state directly, without waiting for the idle update that menus
  // and toolbars rely on. As in MFC, TRUE disables a command that has no handler, so false means
  // either that the handler refused or that there is none.
  bool Enabled(UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(frame, TRUE);
    return ui.m_bEnabled != FALSE;
  }
  // Row -1 addresses every row, and state 0 under the LVIS_SELECTED mask clears just the
  // selection. Without that first call the rows would add up: Select({0}) followed by Select({1})
  // would leave both selected. Select({}) therefore means nothing selected.
  void Select(std::initializer_list<int> rows) {
    List().SetItemState(-1, 0, LVIS_SELECTED);
    for (int row : rows) List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  // Goes straight to the list's data, past the pickers. The returned item lets a test put it into
  // a state by hand, with SetCompleted or SetFailed, instead of running a conversion.
  CMediaConversionData* Add(const std::string& path) {
    return Panel().GetData().GetConversionList()->Add(path);
  }
  // The text of the next modal box of type T, closed at once.
  template <typename T>
  void CloseNext(std::string& text) {
    // Has to be called before the command that opens the box, because a modal box keeps that
    // command from returning until it is closed. The text is captured by reference, so the
    // caller's string must still exist when the box appears.
    WhenModal<T>([&text](T* box) {
      // QDialog has no text(), so the choice is made at compile time and that line is not compiled
      // for other box types. For them the text comes from a QTextBrowser or, failing that, a
      // QPlainTextEdit; the two are unrelated Qt classes, so each is searched for. With neither,
      // the caller's string stays as it was.
      if constexpr (std::is_same_v<T, QMessageBox>) {
        text = box->text().toStdString();
      } else if (auto* browser = box->template findChild<QTextBrowser*>()) {
        text = browser->toPlainText().toStdString();
      } else if (auto* edit = box->template findChild<QPlainTextEdit*>()) {
        text = edit->toPlainText().toStdString();
      }
      // Closing the box is what lets the waiting command return to the test.
      box->reject();
    });
  }

  // The order of these members matters: the three variables are built from the folder's path, so
  // the folder must be declared first. Members are destroyed in reverse, so the folder goes last,
  // after the objects that point into it.
  CTempFolder temp{"plonder-window"};
  StEnv config{"XDG_CONFIG_HOME", temp.File("config").c_str()};
  StEnv home{"HOME", temp.Path().c_str()};
  StEnv registry{"QUORVANE_REGISTRY", temp.File("registry.xml").c_str()};
};

// Pins the structure other tests lean on: section 0 shows the input, section 1 the output format
// with the codec panel last, section 2 the quality and section 3 the output folder. Moving a panel
// means changing those tests too.
TEST_F(PlonderWindow, TheSettingsAreFourSectionsOfTheirPanelsInPlaceOfThePlaceholder) {
  Start();
  CContainerPanel& container = Panel().GetContainer();
  EXPECT_EQ(Panel().GetDlgItem(IDC_SETTING), &container);
  EXPECT_EQ(Panel().GetDlgItem(IDC_CONVERSION_LIST), &List());
  EXPECT_NE(List().GetExtendedStyle() & LVS_EX_FULLROWSELECT, 0u);
  EXPECT_EQ(List().GetEmptyText(),
            "To start, use \"Add Files...\" button on the toolbar to add media files to convert, "
            "or drag folder and files here.");
  const std::vector<std::string> captions = {
      "Convert File:", "Output Format:", "Quality:", "Output Directory:"};
  ASSERT_EQ(container.GetSections().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(container.GetSections()[i]->GetCaption(), captions[i]);
  // typeid of the dereferenced pointer gives the panel's actual class, so a derived class in the
  // place of the expected one fails, as does a panel out of order.
  auto kinds = [](CExpandPanel* section) {
    std::vector<std::string> names;
    for (CPanel* panel : section->GetPanels()) names.push_back(typeid(*panel).name());
    return names;
  };
  // Takes addresses because a std::type_info cannot be copied into a list; only the names are
  // compared.
  auto names = [](std::initializer_list<const std::type_info*> types) {
    std::vector<std::string> out;
    for (const std::type_info* t : types) out.push_back(t->name());
    return out;
  };
  const auto& s = container.GetSections();
  EXPECT_EQ(kinds(s[0]), names({&typeid(CConversionMediaPanel), &typeid(CMediaFile2Panel),
                                &typeid(CInputVideo2Panel)}));
  EXPECT_EQ(kinds(s[1]), names({&typeid(CPlonderDeviceTypePanel), &typeid(CDeviceProfilePanel),
                                &typeid(CEncoderChoicePanel)}));
  EXPECT_EQ(kinds(s[2]), names({&typeid(CDeviceQualityPanel)}));
  EXPECT_EQ(kinds(s[3]), names({&typeid(CSaveDir2Panel), &typeid(CMusicOptionPanel),
                                &typeid(CSyncOptionPanel), &typeid(CTargetPlatformInfoPanel)}));
  // The list above, the settings below, filling the panel.
  frame->ShowWindow(SW_SHOW);
  Pump();
  CRect client, list, bar, settings;
  Panel().GetClientRect(&client);
  List().GetWindowRect(&list);
  Panel().GetSplitter().GetWindowRect(&bar);
  container.GetWindowRect(&settings);
  // GetWindowRect answers in screen coordinates, so the three rectangles are moved into the
  // panel's own before being compared with its client area. From here on (0, 0) is the panel's top
  // left corner, wherever the window stands.
  Panel().ScreenToClient(&list);
  Panel().ScreenToClient(&bar);
  Panel().ScreenToClient(&settings);
  EXPECT_EQ(list.TopLeft(), CPoint(0, 0));
  // The bar must begin exactly where the list ends and end exactly where the settings begin,
  // across the whole width, so neither a gap nor an overlap passes.
  EXPECT_EQ(bar, CRect(0, list.bottom, client.Width(), settings.top)) << "the splitter between";
  EXPECT_EQ(settings.bottom, client.bottom);
  EXPECT_EQ(list.Width(), client.Width());
  EXPECT_GT(list.Height(), settings.Height()) << "the list has the room";
}

TEST_F(PlonderWindow, AStoredOrChosenDeviceWinsOverTheDefault) {
  Start();
  // The expected default follows the same table as the window: iPod where the table has it,
  // otherwise the first device, so the test holds for either table.
  const std::string fallback = FindDeviceProfile("iPod") ? "iPod" : DeviceProfiles().front().name;
  EXPECT_EQ(Panel().GetData().GetDevice(), fallback);
  auto* combo = qobject_cast<QComboBox*>(Panel().GetDescendantWindow(IDC_DEVICE)->GetWidget());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), static_cast<int>(DeviceProfiles().size()));
  EXPECT_EQ(combo->currentText().toStdString(), fallback);
  // Another device of the table, chosen and kept.
  const std::string other = DeviceProfiles().back().name;
  // The last row of the combo is taken to be the last device of the table. Qt emits activated only
  // for a choice made by the user, so setCurrentIndex alone would not count as one; the signal is
  // emitted by hand to stand in for the click.
  combo->setCurrentIndex(combo->count() - 1);
  emit combo->activated(combo->count() - 1);
  EXPECT_EQ(Panel().GetData().GetDevice(), other);
  Stop();
  Start();
  EXPECT_EQ(Panel().GetData().GetDevice(), other) << "the stored device wins over the default";
  Stop();
  Start();
}

// The device panel says what differs between devices whose files are alike: MP4 and MPEG-4
// write the same kinds of stream through different engines.
TEST_F(PlonderWindow, TheDevicePanelTellsMp4AndMpeg4Apart) {
  Start();
  auto* device = qobject_cast<QComboBox*>(Panel().GetDescendantWindow(IDC_DEVICE)->GetWidget());
  // Chooses a device and returns the text of every label in the Output Format section, hidden ones
  // included, since findChildren does not look at visibility. The labels are read with no Pump in
  // between, so the panels have to update within the signal itself.
  auto shown = [&](const char* name) {
    const int at = device->findText(name);
    device->setCurrentIndex(at);
    emit device->activated(at);
    std::vector<std::string> texts;
    for (CPanel* panel : Panel().GetSection(1).GetPanels())
      for (QLabel* label : panel->GetWidget()->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    return texts;
  };
  const std::vector<std::string> mp4 = shown("MP4");
  const std::vector<std::string> mpeg4 = shown("MPEG-4");
  EXPECT_NE(mp4, mpeg4);
  // A substring search over the labels, so the wording around the engine's name may change without
  // breaking the test.
  auto says = [](const std::vector<std::string>& texts, const char* what) {
    return std::any_of(texts.begin(), texts.end(),
                       [what](const std::string& t) { return t.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(says(mp4, "QuickTime's MPEG-4 export"));
  EXPECT_TRUE(says(mpeg4, "FFmpeg"));
}

// The QuickTime device's codecs are chosen in the window, as on the command line: shown for that
// device only, kept with the list, and handed to the task.
TEST_F(PlonderWindow, TheQuickTimeDevicesCodecsAreChosenInTheWindow) {
  Start();
  Add(Media("mp4_h264_aac.mp4"));
  // Relies on the codec panel being the last of the Output Format section, the order the first
  // test in this fixture fixes.
  CEncoderChoicePanel& panel =
      *dynamic_cast<CEncoderChoicePanel*>(Panel().GetSection(1).GetPanels().back());
  auto combo = [this](UINT id) {
    return qobject_cast<QComboBox*>(Panel().GetDescendantWindow(id)->GetWidget());
  };
  // Matching on a part of the text lets the test name a codec by its code in brackets, such as
  // \"(jpeg)\", whatever the words before it. A missing entry fails the test but leaves only this
  // lambda, as ASSERT returns from the function it stands in.
  auto choose = [](QComboBox* box, const QString& text) {
    const int at = box->findText(text, Qt::MatchContains);
    ASSERT_GE(at, 0) << text.toStdString();
    box->setCurrentIndex(at);
    emit box->activated(at);
  };
  choose(combo(IDC_DEVICE), "PSP");
  EXPECT_TRUE(panel.GetWidget()->isHidden());
  choose(combo(IDC_DEVICE), "QuickTime");
  EXPECT_FALSE(panel.GetWidget()->isHidden());
  EXPECT_EQ(combo(IDC_VIDEO_CODEC)->currentText().toStdString(), "H.264 (avc1)");
  choose(combo(IDC_VIDEO_CODEC), "(jpeg)");
  choose(combo(IDC_AUDIO_FORMAT), "(sowt)");
  choose(combo(IDC_KEY_FRAMES), "every frame");
  // What the three choices should store: the types the encoder tables give for the two codes, and
  // a key frame rate of 0, which is how \"every frame\" is kept.
  const SEncoderChoice chosen{FindEncoderCodec("jpeg")->type, FindEncoderSound("sowt")->type, 0};
  EXPECT_EQ(Panel().GetData().GetSettings().encoder, chosen);
  // Follows the choice one step further, to the items a task would be given, without starting a
  // conversion: one file in the list must make one item that carries the same codecs and key frame
  // rate.
  CPlonderFormatDecision decision;
  decision.SetData(&Panel().GetData());
  std::vector<DWORD> ids;
  const std::vector<SDxTaskItem> items = decision.MakeTaskItems(ids);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].videoCodec, chosen.videoCodec);
  EXPECT_EQ(items[0].audioFormat, chosen.audioFormat);
  EXPECT_EQ(items[0].keyFrameRate, 0);
  Stop();
  Start();
  EXPECT_EQ(Panel().GetData().GetSettings().encoder, chosen);
  EXPECT_EQ(combo(IDC_VIDEO_CODEC)->currentText().toStdString(), "Photo-JPEG (jpeg)");
}

// Walks the list from empty to two items and checks which commands each step opens up. Enabled
// asks at once, so no Pump is needed until the toolbar's own buttons are looked at.
TEST_F(PlonderWindow, PlayNeedsOneSelectedItemAndPropertiesAny) {
  Start();
  // An empty list offers nothing to act on.
  for (UINT id : {ID_VIDEO_REMOVE, ID_VIDEO_CLEAR, ID_VIDEO_REMOVE_COMPLETED, ID_VIDEO_CONVERT,
                  ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_CLEAR, ID_EDIT_SELECT_ALL, ID_VIDEO_PLAY})
    EXPECT_FALSE(Enabled(id)) << id;
  Add(Media("mp4_h264_aac.mp4"));
  EXPECT_TRUE(Enabled(ID_VIDEO_CONVERT));
  EXPECT_TRUE(Enabled(ID_VIDEO_CLEAR));
  EXPECT_FALSE(Enabled(ID_VIDEO_REMOVE)) << "nothing selected";
  EXPECT_FALSE(Enabled(ID_VIDEO_REMOVE_COMPLETED)) << "nothing completed";
  Select({0});
  EXPECT_TRUE(Enabled(ID_VIDEO_REMOVE));
  // Marked as completed by hand: Remove Completed looks at the item's state, so no file has to be
  // converted for it.
  Panel().GetData().GetConversionList()->GetAt(0)->SetCompleted("/out/a.mp4", "");
  EXPECT_TRUE(Enabled(ID_VIDEO_REMOVE_COMPLETED));
  Add(Media("avi_mpeg4_mp3.avi"));
  struct SCase {
    std::initializer_list<int> rows;
    // With no row selected neither command is offered, with one row both are, and with two rows
    // only Properties: Play takes a single file.
    bool play, properties;
  } cases[] = {{{}, false, false}, {{1}, true, true}, {{0, 1}, false, true}};
  for (const SCase& c : cases) {
    Select(c.rows);
    EXPECT_EQ(Enabled(ID_VIDEO_PLAY), c.play) << c.rows.size();
    EXPECT_EQ(Enabled(ID_FILE_PROPERTIES), c.properties) << c.rows.size();
  }
  // The toolbar follows once the queue has emptied.
  Select({});
  // Unlike Enabled, the buttons keep the state of their last update, so pending events have to run
  // before they are read. Convert stays on because it needs items in the list, not a selection;
  // Stop stays off because nothing converts.
  Pump();
  CToolBar& bar = frame->GetToolBar();
  EXPECT_FALSE(bar.IsButtonEnabled(bar.CommandToIndex(ID_VIDEO_PLAY)));
  EXPECT_TRUE(bar.IsButtonEnabled(bar.CommandToIndex(ID_VIDEO_CONVERT)));
  EXPECT_FALSE(bar.IsButtonEnabled(bar.CommandToIndex(ID_VIDEO_STOP)));
}

// Uses a file that is no media, so each conversion ends quickly in a failure, and the second
// Convert takes the failed file again.
TEST_F(PlonderWindow, ConvertTwiceDeletesTheFirstTaskAndStartsANewOne) {
  Start();
  Add(temp.Write("not media.mp4", "no media file"));
  Command(ID_VIDEO_CONVERT);
  CPlonderTask* first = Panel().GetTask();
  ASSERT_NE(first, nullptr);
  // The serial is kept instead of comparing pointers: once the first task is deleted, a new one
  // may be given the same address, and the two would look alike.
  const DWORD serial = first->GetSerial();
  // A task's listeners are added before it runs; this one is watched once it has ended.
  ASSERT_TRUE(first->Wait(30000));
  // Attached only after Wait has returned, so the listener is not added while the task runs. After
  // the second Convert the pointer in first is dangling; the watch is the only way left to ask
  // about that task.
  CDeathWatch watch;
  first->AddListener(&watch);
  Command(ID_VIDEO_CONVERT);
  EXPECT_TRUE(watch.dead) << "the first task is deleted";
  ASSERT_NE(Panel().GetTask(), nullptr);
  EXPECT_NE(Panel().GetTask()->GetSerial(), serial);
  ASSERT_TRUE(Panel().GetTask()->Wait(30000));
  CMediaConversionData* item = Panel().GetData().GetConversionList()->GetAt(0);
  // The end of the task's work and the item's new state are two separate moments, so after Wait
  // the event queue is run until the item reports the failure.
  ASSERT_TRUE(PumpUntil([&] { return item->GetState() == EConversionState::Failed; }));
  EXPECT_NE(item->GetError().find("not media.mp4"), std::string::npos) << item->GetError();
  // The row names the file: its status shows why, not the path.
  const std::string status = List().GetItemText(0, CMediaConversionListControl::kColumnStatus);
  // rfind with position 0 tests for a prefix without searching the rest of the string. The item's
  // error names the file, while the row's status must begin with the reason and leave the folder
  // out.
  EXPECT_EQ(status.rfind("Failed: Cannot open it: ", 0), 0u) << status;
  EXPECT_EQ(status.find(temp.Path().string()), std::string::npos) << status;
}

TEST_F(PlonderWindow, TheSelectionShowsItsItemInTheFirstSectionAndTheStatusBar) {
  Start();
  CMediaConversionData* a = Add(Media("mp4_h264_aac.mp4"));
  Add(Media("avi_mpeg4_mp3.avi"));
  CExpandPanel& section = Panel().GetSection(0);
  Select({0});
  // Compared as pointers: the panels must show the very item and input that the list holds, not
  // equal copies.
  EXPECT_EQ(Panel().GetConversionMediaPanel().GetObject(), a);
  EXPECT_EQ(Panel().GetMediaFilePanel().GetObject(), a->GetInput());
  EXPECT_EQ(Panel().GetInputVideoPanel().GetObject(), a->GetInput());
  // isHidden asks about the panel's own setting, whereas isVisible would also depend on the
  // windows around it being shown.
  for (CPanel* panel : section.GetPanels()) EXPECT_FALSE(panel->GetWidget()->isHidden());
  EXPECT_TRUE(Enabled(ID_VIDEO_PREVIEW));
  // Runs the status bar's update now; otherwise the panes would still hold what an earlier idle
  // moment gave them.
  frame->OnIdleUpdateCmdUI();
  CStatusBar& status = frame->GetStatusBar();
  // The file's four panes are found from the first one: name, then type at +1, video track at +2
  // and audio track at +3. A pane inserted among them would shift these checks.
  const int first = status.CommandToIndex(ID_INDICATOR_FILE_NAME);
  ASSERT_GE(first, 0);
  EXPECT_EQ(status.GetShownText(first), "mp4_h264_aac.mp4");
  EXPECT_EQ(status.GetShownText(first + 1), "Type: MPEG-4 (MP4)");
  EXPECT_EQ(status.GetShownText(first + 2), "Video Track: 1 of 1");
  EXPECT_EQ(status.GetShownText(first + 3), "Audio Track: 1 of 1");

  // With two rows selected the two places differ on purpose: the panels let go of their object and
  // hide, while the status bar goes on describing the first selected file.
  Select({0, 1});
  for (CPanel* panel : section.GetPanels()) {
    EXPECT_EQ(panel->GetObject(), nullptr);
    EXPECT_TRUE(panel->GetWidget()->isHidden());
  }
  EXPECT_FALSE(Enabled(ID_VIDEO_PREVIEW));
  frame->OnIdleUpdateCmdUI();
  EXPECT_EQ(status.GetShownText(first), "mp4_h264_aac.mp4") << "the first selected one";
  Select({});
  frame->OnIdleUpdateCmdUI();
  for (int i = first; i < first + 4; ++i)
    EXPECT_EQ(status.GetShownText(i), "") << "disabled without one";
}

// The Convert File panel shows a picture from the middle of the selected file, once read; a file
// without pictures shows none.
TEST_F(PlonderWindow, TheConvertFilePanelShowsAPictureOfTheSelectedFile) {
  Start();
  Add(Media("mov_h264_aac_640x428.mov"));
  Add(Media("mp3_id3_cover.mp3"));
  CMediaFile2Panel& panel = Panel().GetMediaFilePanel();
  Select({0});
  // The picture is not there at once after the selection, so events are run until it arrives.
  ASSERT_TRUE(PumpUntil([&] { return panel.GetPicture() != nullptr; }));
  const QImage picture = panel.GetPicture()->toImage();
  EXPECT_LE(picture.width(), 160);
  // 640 by 428 is a ratio of about 1.495, so a picture 160 wide should be about 107 high. The
  // tolerance of 0.05 leaves room for rounding to whole pixels.
  EXPECT_NEAR(double(picture.width()) / picture.height(), 640.0 / 428, 0.05);
  // Not a black frame: the middle of the clip has something to see.
  QColor least(255, 255, 255), most(0, 0, 0);
  // Looks at every fourth pixel each way. The darkest starts at white and the lightest at black,
  // so both are replaced as soon as real pixels are seen; an even frame would leave them almost
  // equal, far from the spread of 40 asked for.
  for (int y = 0; y < picture.height(); y += 4)
    for (int x = 0; x < picture.width(); x += 4) {
      const QColor c = picture.pixelColor(x, y);
      if (c.lightness() < least.lightness()) least = c;
      if (c.lightness() > most.lightness()) most = c;
    }
  EXPECT_GT(most.lightness() - least.lightness(), 40);
  Select({1});
  Pump();
  // Expected to time out: half a second of running events must bring no picture, since a check
  // made at once would also pass for one that was merely late.
  EXPECT_FALSE(
      PumpUntil([&] { return panel.GetPicture() != nullptr; }, std::chrono::milliseconds(500)))
      << "a sound file's cover is no picture of its video";
  Select({0});
  // No events are run between the selection and this check, so the picture has to come from what
  // was kept the first time.
  EXPECT_NE(panel.GetPicture(), nullptr) << "read once, shown again at once";
}

// The Convert File panel's text follows what it shows: a planned output follows the device and
// the folder, a status growing as it converts takes the lines it needs without covering the next
// row, and a long name is cut in the middle with its whole text as the tip.
TEST_F(PlonderWindow, TheConvertFilePanelsTextFollowsTheDeviceTheFolderAndTheStatus) {
  Start();
  frame->GetWidget()->resize(800, 600);
  // Long enough to overflow the label in a window 800 wide, yet short enough, with its extension,
  // for the usual limit of 255 bytes on a file name.
  const std::string name(150, 'n');
  CMediaConversionData* item = Add(temp.Write(name + ".mov", "x"));
  Select({0});
  Pump();
  CConversionMediaPanel& panel = Panel().GetConversionMediaPanel();
  // Collects the labels that can be seen now, sorted from top to bottom, so that a failure message
  // names the upper label first and the one it covers second.
  auto rows = [&panel] {
    std::vector<QLabel*> labels;
    for (QLabel* label : panel.GetWidget()->findChildren<QLabel*>())
      if (label->isVisible()) labels.push_back(label);
    std::sort(labels.begin(), labels.end(),
              [](QLabel* a, QLabel* b) { return a->geometry().top() < b->geometry().top(); });
    return labels;
  };
  // Finds a value by the caption beside it rather than by its row number, so rows may be added or
  // moved. A row without a caption is passed over, and an unknown caption gives null.
  auto field = [&panel](const char* caption) -> QLabel* {
    auto* form = qobject_cast<QFormLayout*>(panel.GetWidget()->layout());
    for (int row = 0; form != nullptr && row < form->rowCount(); ++row) {
      QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
      if (label == nullptr || qobject_cast<QLabel*>(label->widget())->text() != caption) continue;
      return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
    }
    return nullptr;
  };
  ASSERT_NE(field("Output:"), nullptr);
  // Read from the tip because the visible text may be cut in the middle; the tip holds the whole
  // path.
  auto output = [&] { return field("Output:")->toolTip().toStdString(); };
  auto* device = qobject_cast<QComboBox*>(Panel().GetDescendantWindow(IDC_DEVICE)->GetWidget());
  for (const char* choice : {"PSP", "MOV"}) {
    const int at = device->findText(choice);
    device->setCurrentIndex(at);
    emit device->activated(at);
    EXPECT_EQ(fs::path(output()).extension(), FindDeviceProfile(choice)->extension) << choice;
  }
  SPlonderSettings settings = Panel().GetData().GetSettings();
  settings.outputFolder = temp.File("elsewhere");
  Panel().GetData().SetSettings(settings);
  EXPECT_EQ(fs::path(output()).parent_path(), temp.File("elsewhere"));

  QLabel* file = field("File:");
  EXPECT_EQ(file->toolTip().toStdString(), name + ".mov");
  EXPECT_NE(file->text().toStdString().find("\xE2\x80\xA6"), std::string::npos) << "an ellipsis";
  // The cut text must fit the label as it is now, measured with the label's own font.
  EXPECT_LE(file->fontMetrics().horizontalAdvance(file->text()), file->width());

  item->SetStarted(temp.File("elsewhere/out.mov"));
  item->SetProgress(1, 7200, 0);
  for (int i = 0; i < 3; ++i) {
    // Three unbroken runs of 40, 80 and 120 letters, each followed by ordinary words, so the
    // status grows from one pass to the next and includes a word that may be wider than the line.
    item->SetFailed(std::string(40 * (i + 1), 'w') + " and some words to wrap over lines");
    Pump();
    const std::vector<QLabel*> labels = rows();
    for (std::size_t k = 0; k < labels.size(); ++k) {
      // heightForWidth is the height the text needs when wrapped to the label's present width; a
      // label lower than that would have its last lines cut off.
      EXPECT_GE(labels[k]->height(), labels[k]->heightForWidth(labels[k]->width()))
          << labels[k]->text().toStdString();
      for (std::size_t j = k + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[k]->geometry().intersects(labels[j]->geometry()))
            << labels[k]->text().toStdString() << " covers " << labels[j]->text().toStdString();
    }
  }
}

// At every window size down to 640 x 480 the list keeps its rows, the settings keep their
// height whatever is selected or chosen (they scroll rather than squeeze what they hold) and
// Convert stays on the toolbar.
TEST_F(PlonderWindow, TheListKeepsItsRowsAndNothingMovesAsTheSelectionOrTheDeviceChanges) {
  Start();
  CMediaConversionData* failed = Add(Media("mp4_h264_aac.mp4"));
  failed->SetFailed(
      "Cannot write \"/a/rather/deep/folder/of/outputs/mp4_h264_aac.m4v\": no "
      "space left on the output device; free some space there or choose another "
      "output folder");
  Add(Media("avi_mpeg4_mp3.avi"));
  // With these the list has 22 items, more than the least number of rows it must show, so the row
  // count checked below depends on the height and not on the number of files.
  for (int i = 0; i < 20; ++i) Add(temp.Write("file " + std::to_string(i) + ".mp4", "x"));
  auto* device = qobject_cast<QComboBox*>(Panel().GetDescendantWindow(IDC_DEVICE)->GetWidget());
  ASSERT_NE(device, nullptr);
  auto choose = [device](const char* name) {
    const int at = device->findText(name);
    device->setCurrentIndex(at);
    emit device->activated(at);
  };
  // Run in this order at each window size, each on top of the one before, so at the next size the
  // PSP is still chosen and nothing is selected. The failed item comes first because its long
  // message asks the most of the panel.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a failed item selected", [&] { Select({0}); }},
      {"another item", [&] { Select({1}); }},
      {"two items",
       [&] {
         Select({0, 1});
       }},
      {"the QuickTime device", [&] { choose("QuickTime"); }},
      {"the PSP", [&] { choose("PSP"); }},
      {"nothing selected", [&] { Select({}); }},
  };
  auto place = [this](CWnd& wnd) {
    CRect rect;
    wnd.GetWindowRect(&rect);
    Panel().ScreenToClient(&rect);
    return rect;
  };
  QAction* convert = nullptr;
  auto* toolbar = qobject_cast<QToolBar*>(frame->GetToolBar().GetWidget());
  // The button is found by the command id kept in its action, so neither its caption nor its
  // position matters.
  for (QAction* action : toolbar->actions())
    if (action->data().toUInt() == ID_VIDEO_CONVERT) convert = action;
  ASSERT_NE(convert, nullptr);

  const QSize sizes[] = {{1100, 800}, {1024, 768}, {800, 600}, {640, 480}};
  for (const QSize& size : sizes) {
    const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    frame->GetWidget()->resize(size);
    Pump();
    // Qt does not make a window smaller than its minimum size, so this stops the test if the
    // contents have grown too large for the size asked for; the later checks would otherwise
    // measure another size.
    ASSERT_EQ(frame->GetWidget()->size(), size) << at;
    // Both rectangles are taken once for each window size, before the changes, and every change is
    // held against them: a shift of a single pixel fails.
    const CRect list = place(List());
    const CRect settings = place(Panel().GetContainer());
    CRect client;
    Panel().GetClientRect(&client);
    EXPECT_EQ(list.TopLeft(), CPoint(0, 0)) << at;
    EXPECT_EQ(list.Width(), client.Width()) << at;
    EXPECT_EQ(settings.bottom, client.bottom) << at;
    EXPECT_GE(settings.Height(), 40) << at;
    for (const auto& [what, change] : changes) {
      change();
      Pump();
      EXPECT_EQ(place(List()), list) << at << ", " << what;
      EXPECT_EQ(place(Panel().GetContainer()), settings) << at << ", " << what;
      EXPECT_GE(List().GetCountPerPage(), CPlonderMainPanel::kListRows) << at << ", " << what;
      // Looks through every level below the container but judges only visible line edits and combo
      // boxes, the fields that a squeezed layout would make unreadable.
      for (QWidget* field : Panel().GetContainer().GetWidget()->findChildren<QWidget*>()) {
        if (!field->isVisible() ||
            !(qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)))
          continue;
        EXPECT_GE(field->height(), field->minimumSizeHint().height())
            << at << ", " << what << ": a squeezed " << field->metaObject()->className();
      }
    }
    QWidget* button = toolbar->widgetForAction(convert);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << at << ": Convert is on the bar, not in its overflow";
    // Qt hides the buttons that do not fit and moves them to the extension menu, so the button
    // must be visible as well as lie inside the bar.
    EXPECT_TRUE(toolbar->rect().contains(button->geometry())) << at;
  }
}

// The splitter, dragged, gives the settings the height it leaves them; that height and the
// window's size come back after a restart.
TEST_F(PlonderWindow, TheWindowsSizeAndItsSplitterComeBackAfterARestart) {
  Start();
  frame->GetWidget()->resize(900, 700);
  Pump();
  QWidget* bar = Panel().GetSplitter().GetWidget();
  // Drags the bar by the given number of pixels, negative for up. The three events are built
  // before the first is sent, so their screen positions refer to where the bar stood at the start,
  // even though it moves while they are handled.
  auto drag = [bar](int by) {
    const QPointF from(20, 2);
    const QPointF to = from + QPointF(0, by);
    QMouseEvent press(QEvent::MouseButtonPress, from, bar->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, bar->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QApplication::sendEvent(bar, &move);
    QApplication::sendEvent(bar, &release);
    Pump();
  };
  const int before = Panel().GetSettingsHeight();
  ASSERT_GT(before, 0) << "the settings took what they needed when the window showed";
  drag(-60);
  // The window's height and the bar's stay the same, so the 60 pixels the list gives up all go to
  // the settings.
  EXPECT_EQ(Panel().GetSettingsHeight(), before + 60) << "dragged up: taller settings";
  CRect settings;
  Panel().GetContainer().GetWindowRect(&settings);
  EXPECT_EQ(settings.Height(), before + 60);
  // Drags far beyond both ends of the window, where the bar has to stop short: at the bottom the
  // settings keep some height, at the top the list keeps its least number of rows.
  drag(10000);
  EXPECT_GT(Panel().GetSettingsHeight(), 0) << "the settings keep their captions";
  drag(-10000);
  EXPECT_GE(List().GetCountPerPage(), CPlonderMainPanel::kListRows) << "and the list its rows";
  drag(0);
  // Read after the last drag, so what must come back after the restart is a height that the limits
  // have already adjusted.
  const int chosen = Panel().GetSettingsHeight();
  CRect list;
  List().GetWindowRect(&list);

  Stop();
  Start();
  EXPECT_EQ(frame->GetWidget()->size(), QSize(900, 700));
  EXPECT_EQ(Panel().GetSettingsHeight(), chosen);
  CRect again;
  List().GetWindowRect(&again);
  // Only the sizes are compared, because the rectangles are in screen coordinates and the window
  // may open at another place.
  EXPECT_EQ(again.Size(), list.Size());

  // Closed while maximized, the program has to store two things apart: that it was maximized, and
  // the 900 by 700 it returns to. Storing the size on the screen instead would fail the last
  // check.
  frame->ShowWindow(SW_SHOWMAXIMIZED);
  Pump();
  Stop();
  Start();
  EXPECT_EQ(frame->GetShowCommand(), SW_SHOWMAXIMIZED);
  frame->ShowWindow(SW_SHOWNORMAL);
  Pump();
  EXPECT_EQ(frame->GetWidget()->size(), QSize(900, 700)) << "its size when not maximized";
}

TEST_F(PlonderWindow, TheMenusKeysWorkAndF6MovesBetweenTheListAndTheSettings) {
  Start();
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) Add(temp.Write(name, "x"));
  frame->ShowWindow(SW_SHOW);
  frame->GetWidget()->activateWindow();
  // Qt delivers shortcuts only in the active window, so the keys below would do nothing before
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame->GetWidget()));
  List().SetFocus();
  QWidget* focus = List().GetWidget();
  QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(List().GetSelectedCount(), 3u);
  Select({1});
  // The count goes from 3 to 2 here, back to 3 with Ctrl+Z and to 2 again with Delete. That
  // deletion is a new change made after an undo, so Ctrl+Y finds nothing to redo and the count
  // stays at 2.
  QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(List().GetItemCount(), 2);
  QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(List().GetItemCount(), 3) << "Ctrl+Z undoes the removal";
  Select({0});
  QTest::keyClick(focus, Qt::Key_Delete);
  Pump();
  EXPECT_EQ(List().GetItemCount(), 2) << "Delete removes the selected item";
  QTest::keyClick(focus, Qt::Key_Y, Qt::ControlModifier);
  Pump();
  EXPECT_EQ(List().GetItemCount(), 2) << "nothing to redo";
  // Delete in a field of the settings edits the field, not the list.
  CWnd* artist = Panel().GetDescendantWindow(IDC_ARTIST);
  // Home and then Delete take the first letter, \"Abc\" to \"bc\", while row 0's neighbours in the
  // list stay at two: the key belongs to the field that has the focus.
  artist->SetWindowText("Abc");
  artist->SetFocus();
  QTest::keyClick(artist->GetWidget(), Qt::Key_Home);
  QTest::keyClick(artist->GetWidget(), Qt::Key_Delete);
  Pump();
  EXPECT_EQ(artist->GetWindowText(), "bc");
  EXPECT_EQ(List().GetItemCount(), 2);
  // F5 converts, Shift+F5 stops.
  QTest::keyClick(focus, Qt::Key_F5);
  Pump();
  ASSERT_NE(Panel().GetTask(), nullptr);
  QTest::keyClick(focus, Qt::Key_F5, Qt::ShiftModifier);
  ASSERT_TRUE(Panel().GetTask()->Wait(30000));
  // The focus is still in the Artist field from the check above, and F6 moves on from where it is,
  // so it is put back in the list first.
  List().SetFocus();

  QTest::keyClick(focus, Qt::Key_F6);
  Pump();
  EXPECT_TRUE(Panel().GetContainer().GetWidget()->isAncestorOf(QApplication::focusWidget()));
  // Sent to whatever widget took the focus, since the test requires only that it lies within the
  // settings, not which field it is.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
  Pump();
  EXPECT_EQ(QApplication::focusWidget(), List().GetWidget());
}

// The pickers open in the user's Videos folder (then where the last one was left), offer every
// kind of media file the list takes, and a typed name of such a file is added.
TEST_F(PlonderWindow, ThePickersOpenInVideosAndTakeEveryKindOfMediaFile) {
  Start();
  const std::string videos = UFileUtils::ShellFolder(CSIDL_MYVIDEO);
  // Stops the test if the Videos folder is not below the temporary home, before the pickers are
  // opened there.
  ASSERT_EQ(videos.rfind(temp.Path().string(), 0), 0u) << "the test's own folder: " << videos;
  // Each picker is rejected, so nothing is added, and the next one must still open in Videos: a
  // cancelled picker does not count as having been left somewhere.
  for (UINT id : {ID_VIDEO_ADD_FILES, ID_VIDEO_ADD_FOLDER, ID_VIDEO_ADD_DVD, ID_FILE_OPEN}) {
    std::string folder;
    WhenModal<QFileDialog>([&folder](QFileDialog* dialog) {
      folder = dialog->directory().absolutePath().toStdString();
      dialog->reject();
    });
    Command(id);
    EXPECT_EQ(folder, videos) << id;
  }
  const std::string ps = temp.Write("clips/program.ps", "x");
  const std::string book = temp.Write("clips/story.m4b", "x");
  QStringList filters;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    dialog->setDirectory(QString::fromStdString(temp.File("clips")));
    if (auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"))
      typed->setText("\"program.ps\" \"story.m4b\"");
    // QFileDialog makes accept protected while QDialog has it public, hence the cast; the call is
    // virtual and still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  Command(ID_VIDEO_ADD_FILES);
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters[0].contains("*.ps") && filters[0].contains("*.m4b"))
      << filters[0].toStdString();
  ASSERT_EQ(List().GetItemCount(), 2);
  EXPECT_EQ(Panel().GetData().GetConversionList()->GetAt(0)->GetInput()->GetPath(), ps);
  EXPECT_EQ(Panel().GetData().GetConversionList()->GetAt(1)->GetInput()->GetPath(), book);
  std::string folder;
  WhenModal<QFileDialog>([&folder](QFileDialog* dialog) {
    // Noted before anything is typed, so it is the folder the picker opened in by itself.
    folder = dialog->directory().absolutePath().toStdString();
    if (auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"))
      typed->setText("\"program.ps\"");
    static_cast<QDialog*>(dialog)->accept();
  });
  Command(ID_VIDEO_ADD_FILES);
  EXPECT_EQ(folder, temp.File("clips")) << "where the last one was left";
  // The same file is named a second time, so the count stays at 2 and the status bar has to
  // account for the one left out.
  EXPECT_EQ(List().GetItemCount(), 2);
  CStatusBar& status = frame->GetStatusBar();
  EXPECT_EQ(status.GetShownText(status.CommandToIndex(ID_SEPARATOR)),
            "0 files added; 1 file is in the list already")
      << "a file left out is said";
}

// One table serves both kinds of window: box picks the type to wait for, and says is a fragment
// that must appear in its text. The parser and decoder fragments are FFmpeg's own names, so the
// libraries in use have to include them.
TEST_F(PlonderWindow, CommandsWithoutANetworkSaySoAndTheListsSayWhatTheBuildReads) {
  Start();
  struct SCase {
    UINT id;
    bool box;  // a message box, else a text window
    const char* says;
  } cases[] = {
      {ID_HELP_DOWNLOAD_CODECS, true, "no network"},
      {ID_HELP_AUTO_UPDATE, true, "no network"},
      {ID_HELP_WEBSITE, true, "no network"},
      {ID_APP_ABOUT, true, "converts video files"},
      {ID_ADVANCED_FILE_PARSERS, false, "matroska,webm"},
      {ID_ADVANCED_VIDEO_DECODERS, false, "h264"},
      {ID_ADVANCED_AUDIO_DECODERS, false, "aac"},
      {ID_HELP_FINDER, false, "Converting files for your player"},
  };
  for (const SCase& c : cases) {
    std::string text;
    if (c.box)
      CloseNext<QMessageBox>(text);
    else
      CloseNext<QDialog>(text);
    Command(c.id);
    EXPECT_NE(text.find(c.says), std::string::npos) << c.id << ": " << text;
    // The three network commands must name FFmpeg as well, beyond saying that there is no network;
    // About must instead carry the version.
    if (c.box && c.id != ID_APP_ABOUT) {
      EXPECT_NE(text.find("FFmpeg"), std::string::npos) << text;
    }
    if (c.id == ID_APP_ABOUT) {
      EXPECT_NE(text.find(std::string("Version ") + kPlonderVersion), std::string::npos) << text;
    }
  }
}

TEST_F(PlonderWindow, PropertiesPlayPreviewAndOptionsActOnTheirFiles) {
  Start();
  Add(Media("mov_h264_aac_640x428.mov"));
  Select({0});
  std::string text;
  CloseNext<QDialog>(text);
  Command(ID_FILE_PROPERTIES);
  EXPECT_NE(text.find("Stream 0: Audio: AAC"), std::string::npos) << text;
  EXPECT_NE(text.find("640x428"), std::string::npos) << text;

  std::string opened;
  // Takes the place of the system's opener, so no player starts: it notes the path and reports
  // success. It holds a reference to a local string, so it is removed right after the command,
  // before that string can go out of scope.
  UFileUtils::SetShellOpener([&](const std::string& path, std::string&) {
    opened = path;
    return true;
  });
  Command(ID_VIDEO_PLAY);
  UFileUtils::SetShellOpener({});
  EXPECT_EQ(opened, Media("mov_h264_aac_640x428.mov"));

  Command(ID_VIDEO_PREVIEW);
  CDirectShowWindow* preview = Panel().GetMediaFilePanel().GetPreviewWindow();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->IsPreviewing());
  // Waits for three pictures, not one, so a preview that stops at its first frame fails.
  EXPECT_TRUE(PumpUntil([&] { return preview->PicturesShown() >= 3; }));
  preview->StopPreview();

  int offered = 0;
  const int most = CDxTask::MostJobs();
  WhenModal<QDialog>([&offered](QDialog* box) {
    offered = box->findChild<QComboBox*>()->count();
    // Entry 0 is Automatic, so an entry's position equals its number of jobs: entry 3 means three,
    // the value checked after OK. If the most were 8, the box would offer nine entries.
    box->findChild<QComboBox*>()->setCurrentIndex(3);
    for (auto* button : box->findChildren<QPushButton*>())
      if (button->text() == "OK") QTest::mouseClick(button, Qt::LeftButton);
  });
  Command(ID_FILE_OPTIONS);
  EXPECT_EQ(Panel().GetData().GetSettings().jobs, 3);
  // Automatic, then 1 to the machine's most (which follows its available memory: told only when
  // it stayed put meanwhile).
  if (CDxTask::MostJobs() == most) {
    EXPECT_EQ(offered, 1 + most);
  }
}

// Options, through its command: no control covers another, each lies inside the box, and each
// text has the room it needs.
TEST_F(PlonderWindow, TheOptionsDialogsControlsOverlapNothing) {
  Start();
  struct SPlace {
    std::string name;
    QRect rect;
    bool textFits;
  };
  std::vector<SPlace> places;
  QRect inside;
  WhenModal<QDialog>([&](QDialog* box) {
    inside = box->rect();
    // Only direct children are compared: the parts inside a control, such as the field of a combo
    // box, lie within it by nature and would count as overlapping.
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      std::string name = w->metaObject()->className();
      bool fits = true;
      // A label may wrap, so its height is checked at the width it has; a button's text stays on
      // its line, so its width is checked. Other controls are taken to fit.
      if (auto* label = qobject_cast<QLabel*>(w)) {
        name += " " + label->text().toStdString();
        fits = label->heightForWidth(label->width()) <= label->height();
      } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        name += " " + button->text().toStdString();
        fits = button->sizeHint().width() <= button->width();
      }
      places.push_back({name, w->geometry(), fits});
    }
    // The box is judged after it has closed, from the copied names and rectangles, because its
    // widgets may be gone by then.
    box->reject();
  });
  Command(ID_FILE_OPTIONS);
  // Keeps the loops below from passing on a box that was empty or not yet laid out.
  ASSERT_GE(places.size(), 6u);
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_TRUE(inside.contains(places[i].rect)) << places[i].name;
    EXPECT_TRUE(places[i].textFits) << places[i].name;
    for (std::size_t j = i + 1; j < places.size(); ++j)
      EXPECT_FALSE(places[i].rect.intersects(places[j].rect))
          << places[i].name << " and " << places[j].name;
  }
}

// File > Save Conversion List, then other settings and items, then File > Open of the saved
// list: every setting and item comes back, in the data and in the panels that show them.
TEST_F(PlonderWindow, OpenBringsBackASavedListWithEverySetting) {
  Start();
  CPlonderData& data = Panel().GetData();
  // The values are chosen to strain the file: the folder has a space and letters beyond ASCII, and
  // the artist has the characters XML must escape. Each field named here has another value in the
  // second set, so one that is not restored shows up.
  const SPlonderSettings saved{.device = "Apple TV",
                               .quality = EQuality::High,
                               .outputFolder = temp.File("out \xC3\xA9t\xC3\xA9"),
                               .sync = ESyncTarget::ITunes,
                               .jobs = 3,
                               .overwrite = true,
                               .artist = "A & B <C>",
                               .album = "Summer",
                               .genre = "Jazz"};
  const SPlonderSettings other{.device = "PSP",
                               .quality = EQuality::Low,
                               .outputFolder = temp.File("elsewhere"),
                               .sync = ESyncTarget::WindowsMedia,
                               .jobs = 1,
                               .overwrite = false,
                               .artist = "Nobody",
                               .album = "Winter",
                               .genre = "Rock"};
  ASSERT_NE(saved.device, data.GetDevice()) << "each setting differs from the window's";
  data.SetSettings(saved);
  Add("/videos/a.mov")->SetCompleted("/out/a.m4v", "");
  Add("/videos/b.mov");
  const std::string list = temp.File("Saved list.xml");
  // Used for both the save and the open picker, and called before each command. The path is
  // captured by value because the picker appears only after this lambda has returned.
  auto answer = [](const std::string& path) {
    WhenModal<QFileDialog>([path](QFileDialog* dialog) {
      // In a visible dialog Qt's selectFile leaves the name field alone while it has the focus, so
      // the focus is taken away first and the path really lands in the field.
      if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
      dialog->selectFile(QString::fromStdString(path));
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer(list);
  Command(ID_FILE_SAVE);
  ASSERT_TRUE(fs::exists(list));

  // Everything is changed before the list is opened, so the checks cannot pass on values that were
  // simply still there. The count of two also shows that opening replaces the list: c.mov is gone.
  data.SetSettings(other);
  data.GetConversionList()->RemoveAll();
  Add("/videos/c.mov");
  answer(list);
  Command(ID_FILE_OPEN);
  EXPECT_EQ(data.GetSettings(), saved);
  const CConversionList& items = *data.GetConversionList();
  ASSERT_EQ(items.GetCount(), 2);
  EXPECT_EQ(items.GetAt(0)->GetInput()->GetPath(), "/videos/a.mov");
  EXPECT_EQ(items.GetAt(0)->GetState(), EConversionState::Completed);
  EXPECT_EQ(items.GetAt(0)->GetOutput(), "/out/a.m4v");
  EXPECT_EQ(items.GetAt(1)->GetInput()->GetPath(), "/videos/b.mov");
  EXPECT_EQ(items.GetAt(1)->GetState(), EConversionState::Waiting);

  Pump();
  // Answers with a readable text instead of following a null pointer when the control is no combo
  // box, so the failure tells what was found.
  auto combo = [this](UINT id) {
    auto* box = qobject_cast<QComboBox*>(Panel().GetDescendantWindow(id)->GetWidget());
    return box != nullptr ? box->currentText().toStdString() : std::string("(no combo)");
  };
  auto text = [this](UINT id) { return Panel().GetDescendantWindow(id)->GetWindowText(); };
  EXPECT_EQ(combo(IDC_DEVICE), "Apple TV");
  EXPECT_EQ(combo(IDC_QUALITY), "High");
  EXPECT_EQ(combo(IDC_SYNC), "Add them to iTunes");
  EXPECT_EQ(text(IDC_OUTPUT_FOLDER), saved.outputFolder);
  EXPECT_EQ(text(IDC_ARTIST), "A & B <C>");
  EXPECT_EQ(text(IDC_ALBUM), "Summer");
  EXPECT_EQ(text(IDC_GENRE), "Jazz");
  ASSERT_EQ(List().GetItemCount(), 2);
  EXPECT_EQ(List().GetItemText(0, CMediaConversionListControl::kColumnStatus), "Completed");
}

// The second application object lives in the same process as the first, and the first must still
// be running when it starts. Its message is modal, so the answer is set up before InitInstance is
// called; after the refusal it has to return FALSE.
TEST_F(PlonderWindow, ASecondCopyIsRefusedWhileTheFirstRuns) {
  Start();
  CPlonderApp second;
  std::string text;
  CloseNext<QMessageBox>(text);
  EXPECT_FALSE(second.InitInstance());
  EXPECT_NE(text.find("running already"), std::string::npos) << text;
}

}  // namespace
