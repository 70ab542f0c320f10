/*
 * Drives the converter's main window: it binds commands to the conversion list and the settings
 * below it, places both around a splitter, and starts, pauses and ends the conversion task. The
 * list, the format decision and the task all work on the one CPlonderData held by the panel. List
 * and layout messages are handled where they arrive, while the task's messages are copied on its
 * threads, posted to the window and applied there. A task must be cancelled, waited for and
 * detached, in that order, before it or the panel goes away.
 */
#include "converter/PlonderMainPanel.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "appframe2/ProgramOptionsDialog.h"
#include "converter/Heap.h"
#include "converter/Resources.h"
#include "mfc/FileDialog.h"
#include "mfc/FrameWnd.h"
#include "mfc/Menu.h"
#include "mfc/Notify.h"
#include "uikit/PanelMessages.h"
#include "uikit/WindowsUtils.h"

namespace {

// Labels and patterns alternate between bars and a double bar ends the list, the form CFileDialog
// expects.
constexpr char kListFilter[] = "Conversion Lists (*.xml)|*.xml|All Files (*.*)|*.*||";
// The least the splitter leaves the settings: their captions.
constexpr int kLeastSettings = 40;

// With no parent, or one that is not a CFrameWnd, the cast gives null and the message is dropped.
void SetFrameMessage(CWnd* panel, const std::string& text) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(panel->GetParent()))
    frame->SetMessageText(text.c_str());
}

}  // namespace

// One listener serves the container, the list control and the list data; ListenToMessage tells
// their messages apart by code. Commands can be mapped before any window exists, because the
// handlers look at the members only when they run.
CPlonderMainPanel::CPlonderMainPanel() : CMainPanel(IDD_MAINPANEL) {
  m_container.AddListener(this);
  m_conversionList.AddListener(this);
  m_data.GetConversionList()->AddListener(this);
  SetPersistFile("Plonder", "Plonder.xml", &m_data);
  MapCommands();
}

// Ends the task while the members its threads reach, such as m_taskSerial, still exist. After
// OnDestroy there is no task left and this does nothing.
CPlonderMainPanel::~CPlonderMainPanel() { EndTask(); }

// Pairs each command with its action and, where it can be unavailable, with an update handler that
// works out its state afresh from the list and the task. No enabled flag is stored, so none has to
// be kept in step.
void CPlonderMainPanel::MapCommands() {
  // Capturing this reference by reference binds the handlers to m_conversionList itself, so they
  // stay valid after MapCommands returns.
  CDvdMediaConversionListControl& list = m_conversionList;
  // What an addition left out is said in the status bar.
  const auto adding = [this, &list](void (CMediaConversionListControl::*add)()) {
    // The old note is forgotten before the addition, so a note found afterwards belongs to this
    // addition; without one the status bar keeps its text.
    return [this, &list, add] {
      list.ForgetAddNote();
      (list.*add)();
      if (!list.GetAddNote().empty()) SetFrameMessage(this, list.GetAddNote());
    };
  };
  MapCommand(ID_VIDEO_ADD_FILES, adding(&CMediaConversionListControl::AddFiles));
  MapCommand(ID_VIDEO_ADD_FOLDER, adding(&CMediaConversionListControl::AddFolder));
  MapCommand(ID_VIDEO_ADD_DVD, adding(&CMediaConversionListControl::AddDvd));
  MapCommand(ID_VIDEO_REMOVE, [&list] { list.RemoveSelected(); });
  MapCommand(ID_VIDEO_REMOVE_COMPLETED, [&list] { list.RemoveConverted(); });
  MapCommand(ID_VIDEO_CLEAR, [&list] { list.ClearList(); });
  // What acts on the list's items waits for some.
  MapUpdate(ID_VIDEO_REMOVE, [&list](CCmdUI* ui) { ui->Enable(list.GetSelectedCount() > 0); });
  MapUpdate(ID_VIDEO_CLEAR, [&list](CCmdUI* ui) { ui->Enable(list.GetItemCount() > 0); });
  // Asks the list data and not the control, since completed items count whether selected or not.
  // An empty list gives false.
  MapUpdate(ID_VIDEO_REMOVE_COMPLETED, [this](CCmdUI* ui) {
    const auto& items = m_data.GetConversionList()->GetItems();
    ui->Enable(std::any_of(items.begin(), items.end(), [](const auto& item) {
      return item->GetState() == EConversionState::Completed;
    }));
  });
  MapUpdate(ID_VIDEO_CONVERT, [&list](CCmdUI* ui) { ui->Enable(list.GetItemCount() > 0); });
  MapCommand(ID_FILE_PROPERTIES, [&list] { list.RunPropertiesDialog(); });
  MapUpdate(ID_FILE_PROPERTIES,
            [&list](CCmdUI* ui) { ui->Enable(list.GetSelectedFile() != nullptr); });
  MapCommand(ID_VIDEO_PLAY, [&list] { list.ShellOpen(); });
  MapUpdate(ID_VIDEO_PLAY, [&list](CCmdUI* ui) { ui->Enable(list.GetSelectedCount() == 1); });
  MapCommand(ID_VIDEO_PREVIEW, [this] { m_mediaFilePanel.Preview(); });
  MapUpdate(ID_VIDEO_PREVIEW,
            [this](CCmdUI* ui) { ui->Enable(m_mediaFilePanel.IsShowingObject()); });
  MapCommand(ID_VIDEO_CONVERT, [this] { Convert(); });
  MapCommand(ID_VIDEO_CONVERT_AGAIN, [this] { ConvertAgain(); });
  // The same test ConvertAgain makes for each item: one completed file in the selection is enough,
  // and the others are passed over.
  MapUpdate(ID_VIDEO_CONVERT_AGAIN, [this](CCmdUI* ui) {
    const auto selected = m_conversionList.GetSelectedFiles();
    ui->Enable(std::any_of(selected.begin(), selected.end(), [](const auto* item) {
      return item->GetState() == EConversionState::Completed;
    }));
  });
  MapCommand(ID_VIDEO_STOP, [this] { StopConversion(false); });
  MapUpdate(ID_VIDEO_STOP, [this](CCmdUI* ui) { ui->Enable(IsConverting()); });
  // The check is repeated here because m_task is null until the first Convert, whatever state the
  // command was shown in.
  MapCommand(ID_VIDEO_STOP_FILE, [this] {
    if (!IsConverting()) return;
    for (const CMediaConversionData* item : m_conversionList.GetSelectedFiles())
      m_task->StopItem(item);
  });
  // IsConverting has to come first in the condition: it proves m_task is not null before Holds is
  // called through it.
  MapUpdate(ID_VIDEO_STOP_FILE, [this](CCmdUI* ui) {
    const auto selected = m_conversionList.GetSelectedFiles();
    ui->Enable(IsConverting() &&
               std::any_of(selected.begin(), selected.end(),
                           [this](const auto* item) { return m_task->Holds(item); }));
  });
  MapCommand(ID_VIDEO_STOP_AFTER, [this] {
    if (!IsConverting()) return;
    m_task->StopTaking();
    SetFrameMessage(this, "The files converting now finish; the others wait for the next Convert.");
  });
  MapUpdate(ID_VIDEO_STOP_AFTER, [this](CCmdUI* ui) { ui->Enable(IsConverting()); });
  // One command serves both ways by asking for the opposite of the present state. With nothing
  // converting IsPaused is false, and SetPaused returns at once.
  MapCommand(ID_VIDEO_PAUSE, [this] { SetPaused(!IsPaused()); });
  MapUpdate(ID_VIDEO_PAUSE, [this](CCmdUI* ui) {
    ui->Enable(IsConverting());
    ui->SetCheck(IsPaused() ? 1 : 0);
  });
  MapNotify(IDC_CONVERSION_LIST, NM_RCLICK, [this](void*) { RowMenu(); });
  MapCommand(ID_FILE_OPTIONS, [this] { CProgramOptionsDialog::Prompt(this, &m_data); });
  MapCommand(ID_FILE_OPEN, [this] { OpenList(); });
  // Opening replaces the list's items, so it is held back while a task works on them; saving is
  // not.
  MapUpdate(ID_FILE_OPEN, [this](CCmdUI* ui) { ui->Enable(!IsConverting()); });
  MapCommand(ID_FILE_SAVE, [this] { SaveList(); });

  using TextOf = bool (CMediaConversionListControl::*)(std::string&) const;
  // The four getters share one signature, so a single loop maps their panes; each returns false
  // when it has no text to show.
  const std::pair<UINT, TextOf> panes[] = {
      {ID_INDICATOR_FILE_NAME, &CMediaConversionListControl::GetFileName},
      {ID_INDICATOR_FILE_TYPE, &CMediaConversionListControl::GetFileTypeText},
      {ID_INDICATOR_VIDEO_TRACK, &CMediaConversionListControl::GetVideoTrackText},
      {ID_INDICATOR_AUDIO_TRACK, &CMediaConversionListControl::GetAudioTrackText}};
  // While files convert the whole list's progress, else nothing.
  MapUpdate(ID_INDICATOR_PROGRESS, [this](CCmdUI* ui) { ui->SetText(m_progressText.c_str()); });
  for (const auto& [id, text] : panes) {
    // The member pointer is copied into the handler, as the panes array is gone once MapCommands
    // returns.
    MapUpdate(id, [&list, text = text](CCmdUI* ui) {
      std::string shown;
      const bool ok = (list.*text)(shown);
      ui->Enable(ok ? TRUE : FALSE);
      if (ok) ui->SetText(shown.c_str());
    });
  }

  MapCommand(ID_EDIT_UNDO, [&list] { list.Undo(); });
  MapUpdate(ID_EDIT_UNDO, [&list](CCmdUI* ui) { ui->Enable(list.CanUndo()); });
  MapCommand(ID_EDIT_REDO, [&list] { list.Redo(); });
  MapUpdate(ID_EDIT_REDO, [&list](CCmdUI* ui) { ui->Enable(list.CanRedo()); });
  MapCommand(ID_EDIT_CUT, [&list] { list.Cut(); });
  MapCommand(ID_EDIT_COPY, [&list] { list.Copy(); });
  // Takes out the selected rows, as ID_VIDEO_REMOVE does; the command that empties the whole list
  // is ID_VIDEO_CLEAR.
  MapCommand(ID_EDIT_CLEAR, [&list] { list.RemoveSelected(); });
  for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_CLEAR})
    MapUpdate(id, [&list](CCmdUI* ui) { ui->Enable(list.GetSelectedCount() > 0); });
  MapCommand(ID_EDIT_PASTE, [&list] { list.Paste(); });
  MapUpdate(ID_EDIT_PASTE, [&list](CCmdUI* ui) { ui->Enable(list.CanPaste()); });
  MapCommand(ID_EDIT_SELECT_ALL, [&list] { list.SelectAll(); });
  MapUpdate(ID_EDIT_SELECT_ALL, [&list](CCmdUI* ui) { ui->Enable(list.GetItemCount() > 0); });
  // There are just two stops, the list and the settings, so forward and back are the same move.
  MapCommand(ID_NEXT_PANE, [this] { NextPane(); });
  MapCommand(ID_PREV_PANE, [this] { NextPane(); });
}

// IDC_SETTING only marks a place in the template: OnInitDialog puts m_container there.
void CPlonderMainPanel::DoDataExchange(CDataExchange* dx) {
  CMainPanel::DoDataExchange(dx);
  DDX_Control(dx, IDC_CONVERSION_LIST, m_conversionList);
  DDX_Control(dx, IDC_SETTING, m_placeholder);
  DDX_Control(dx, IDC_VIDEO_WINDOW, m_videoWindow);
}

// The base call comes first because, as in MFC, it runs DoDataExchange, which attaches the
// controls used below. The container and the splitter are created next, then the sections are
// filled, and the data is attached last.
BOOL CPlonderMainPanel::OnInitDialog() {
  CMainPanel::OnInitDialog();
  // Kept in a member so that ListenToMessage can post to the window from a task's thread without
  // asking the window object for its handle.
  m_window = GetSafeHwnd();
  m_conversionList.SetupImageList();
  m_conversionList.SetExtendedStyle(m_conversionList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

  m_container.CreateContainer(this);
  UWindowsUtils::ReplaceWindow(&m_placeholder, &m_container);
  m_splitter.CreateBar(this);
  // The settings get what lies below the bar: in a client 600 high, a bar dragged to 400 leaves
  // them 200 less the bar's own height. No less than kLeastSettings is asked for, though
  // PlaceParts may still cut it in a low window.
  m_splitter.SetOnDragged([this](int top) {
    CRect client;
    GetClientRect(&client);
    SetSettingsHeight(std::max(client.Height() - CSplitterBar::kHeight - top, kLeastSettings));
  });
  // Set directly, as SetSettingsHeight would only store the same value again. A saved 0 leaves the
  // choice to LayoutChanged when the window first shows.
  m_settingsHeight = m_data.GetWindow().settingsHeight;

  m_container.AddPanel(&m_section1, "Convert File:", &m_conversionMediaPanel);
  m_conversionMediaPanel.SetFormatDecision(&m_formatDecision);
  m_conversionMediaPanel.AttachChildPanel(&m_mediaFilePanel);
  m_conversionMediaPanel.AttachChildPanel(&m_inputVideoPanel);
  m_container.AddPanel(&m_section2, "Output Format:", &m_deviceTypePanel);
  m_deviceTypePanel.AttachChildPanel(&m_deviceProfilePanel);
  m_deviceTypePanel.AttachChildPanel(&m_encoderChoicePanel);
  m_container.AddPanel(&m_section3, "Quality:", &m_deviceQualityPanel);
  m_container.AddPanel(&m_section4, "Output Directory:", &m_saveDirPanel);
  m_saveDirPanel.AttachChildPanel(&m_musicOptionPanel);
  m_saveDirPanel.AttachChildPanel(&m_syncOptionPanel);
  m_saveDirPanel.AttachChildPanel(&m_targetPlatformInfoPanel);

  // The list type is spelled out because the pointers are of different classes, from which no
  // common type could be deduced.
  for (CPanel* panel : std::initializer_list<CPanel*>{&m_conversionMediaPanel, &m_mediaFilePanel,
                                                      &m_inputVideoPanel, &m_syncOptionPanel,
                                                      &m_targetPlatformInfoPanel})
    panel->SetAutoShow(true);

  m_deviceTypePanel.SetPanels(&m_deviceProfilePanel, &m_deviceQualityPanel, &m_saveDirPanel,
                              &m_musicOptionPanel, &m_syncOptionPanel, &m_targetPlatformInfoPanel);
  m_deviceTypePanel.SetFilter(m_deviceName);
  m_deviceTypePanel.SetPlonder(true);
  m_deviceTypePanel.SetRingtone(false);

  // A device given through SetDeviceName wins over the saved one, and the built-in default is used
  // when neither exists. This is settled before m_data is handed to the panels below, so they
  // start with a device.
  if (!m_deviceName.empty())
    m_data.SetDevice(m_deviceName);
  else if (m_data.GetDevice().empty())
    m_data.SetDevice("iPod");

  m_container.Arrange();
  m_formatDecision.SetData(&m_data);
  m_conversionMediaPanel.SetFormatDecision(&m_formatDecision);
  m_conversionList.SetConversionList(m_data.GetConversionList());
  m_deviceTypePanel.SetObject(&m_data);
  m_encoderChoicePanel.SetObject(&m_data);

  m_conversionList.EnableToolTips(TRUE);
  m_conversionList.SetPrompt(
      "To start, use \"Add Files...\" button on the toolbar to add media files to convert, or "
      "drag folder and files here.");
  return TRUE;
}

// An index out of range gives the nearest section: -1 the first, 7 the fourth.
CExpandPanel& CPlonderMainPanel::GetSection(int index) {
  CExpandPanel* sections[] = {&m_section1, &m_section2, &m_section3, &m_section4};
  return *sections[std::clamp(index, 0, 3)];
}

// Can run on the window's thread or on a task's. The three codes of the list and the container are
// handled at once, any other is tried as a task event, and what remains goes to the base class.
bool CPlonderMainPanel::ListenToMessage(LONG code, void* p, void* q) {
  switch (code) {
    case kSelectionChangedMessage:
      SelectionChanged();
      return true;
    // The message's arguments are not used to learn what changed, so StopRemoved is given the
    // whole list to compare with.
    case kConversionListChangedMessage:
      // A file taken out of the list (Remove, Clear, Cut, an Undo) is converted no more.
      if (IsConverting()) m_task->StopRemoved(*m_data.GetConversionList());
      return true;
    // p points to the rectangle the settings need; q is only a flag, non-null when a section was
    // folded.
    case kLayoutChangedMessage:
      LayoutChanged(*static_cast<const RECT*>(p), q != nullptr);
      return true;
    default:
      break;
  }
  // A task's message, on its thread: copied and applied on the window's.
  CPlonderTask::SEvent event;
  // The event is captured by value, since p need not outlive this call. The atomic serial is read
  // in place of m_task, which the window's thread may be replacing meanwhile.
  if (CPlonderTask::Capture(code, p, m_taskSerial.load(), event)) {
    AfxPostCall(m_window, [this, event] { Applied(event); });
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}

// A posted event can outlive its task. If task 3 was replaced by task 4 before its last event ran,
// the serials differ and the event is dropped; after EndTask m_task is null, with the same result.
void CPlonderMainPanel::Applied(const CPlonderTask::SEvent& event) {
  if (m_task == nullptr || event.serial != m_task->GetSerial()) return;
  // Applied before anything is shown, so that the progress and closing texts are built from the
  // new state.
  m_task->Apply(event);
  if (event.code == kDxTaskItemStarted) {
    CConversionList* list = m_data.GetConversionList();
    // The item may have left the list since the event was posted, hence the tests on row and item
    // below.
    CMediaConversionData* item = list->Find(m_task->GetItemId(event.item));
    // The rows converting stay in view.
    const int row = list->IndexOf(item);
    if (row >= 0) m_conversionList.EnsureVisible(row);
    // An item taken just as the list paused waits with the others.
    if (IsPaused() && item != nullptr) item->SetPaused(true);
  }
  if (event.code == kDxTaskEnded)
    TaskEnded();
  else
    ShowProgress();
}

// Looked up at each use, not kept. The result is null without a parent, without a status bar or
// when the window found is of another class, so callers test it.
CStatusBar* CPlonderMainPanel::StatusBar() const {
  CWnd* frame = GetParent();
  return frame != nullptr
             ? dynamic_cast<CStatusBar*>(frame->GetDescendantWindow(AFX_IDW_STATUS_BAR))
             : nullptr;
}

// Rebuilds the pane from the task's counts after an event, a start or a pause. When nothing
// converts it hides the pane instead, which also keeps total from being zero in the division
// below.
void CPlonderMainPanel::ShowProgress() {
  CStatusBar* bar = StatusBar();
  const int pane = bar != nullptr ? bar->CommandToIndex(ID_INDICATOR_PROGRESS) : -1;
  if (pane < 0) return;
  const int total = m_task != nullptr ? m_task->GetItemCount() : 0;
  if (!IsConverting() || total == 0) {
    HideProgress();
    return;
  }
  // The pane takes its width while files convert.
  UINT id = 0, style = 0;
  int width = 0;
  bar->GetPaneInfo(pane, id, style, width);
  // HideProgress left the width at 0 and kept the real one in m_progressWidth. A pane that is
  // already open is left alone.
  if (width == 0) bar->SetPaneInfo(pane, id, style, m_progressWidth);
  // "37 of 200 · 41 % · 0:52 left": the time left at the pace so far.
  const double done = m_task->GetDone();
  // With 82.9 of 200 done the share is 0.4145, shown as 41 %. The later cast cuts and does not
  // round, so 99.9 is not shown as 100.
  const double part = std::clamp(done / total, 0.0, 1.0);
  // The two escaped bytes are the middle dot in UTF-8. The space after them also ends the escape,
  // which would otherwise take in any hex digits that follow.
  m_progressText = std::to_string(m_task->GetEndedCount()) + " of " + std::to_string(total) +
                   " \xC2\xB7 " + std::to_string(static_cast<int>(part * 100)) + " %";
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_taskStarted).count();
  // A quarter done in 60 seconds leaves 60 * 0.75 / 0.25 = 180, shown as 3:00. A share of 0 would
  // divide by zero, and the first second is too short to judge a pace by. During a pause the clock
  // runs on while the share stands still, so the estimate would keep growing.
  if (elapsed >= 1.0 && part > 0 && part < 1 && !IsPaused()) {
    const long long left = std::llround(elapsed * (1 - part) / part);
    char text[48];
    // Minutes are not split into hours: 3900 seconds show as 65:00.
    std::snprintf(text, sizeof text, " \xC2\xB7 %lld:%02lld left", left / 60, left % 60);
    m_progressText += text;
  }
  if (IsPaused()) m_progressText += " \xC2\xB7 paused";
  bar->SetPaneText(pane, m_progressText.c_str());
  bar->SetPaneProgress(pane, static_cast<int>(part * 100));
}

// The text is cleared first, even without a status bar, because the pane's update handler sets it
// from m_progressText and would bring the old text back.
void CPlonderMainPanel::HideProgress() {
  m_progressText.clear();
  CStatusBar* bar = StatusBar();
  const int pane = bar != nullptr ? bar->CommandToIndex(ID_INDICATOR_PROGRESS) : -1;
  if (pane < 0) return;
  UINT id = 0, style = 0;
  int width = 0;
  bar->GetPaneInfo(pane, id, style, width);
  // Only a real width is remembered: a second call finds the pane at 0 and would otherwise lose
  // the width ShowProgress needs.
  if (width > 0) m_progressWidth = width;
  bar->SetPaneText(pane, "");
  bar->SetPaneProgress(pane, -1);
  bar->SetPaneInfo(pane, id, style, 0);
}

// Reports from the task's own counts. The task is not deleted here: it stays, ended, until the
// next Convert or the panel's end, so GetTask still answers.
void CPlonderMainPanel::TaskEnded() {
  int converted = 0, failed = 0, stopped = 0;
  m_task->CountEnded(converted, failed, stopped);
  // SetPaused moves m_taskStarted past each pause, so pauses that were ended are not counted; 125
  // seconds read as 2:05.
  const long long seconds = std::llround(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_taskStarted).count());
  char took[32];
  std::snprintf(took, sizeof took, "%lld:%02lld", seconds / 60, seconds % 60);
  std::string text;
  // Three files converted and one failed give "3 converted, 1 failed in 2:05."; the stopped count
  // is named only when it is not zero.
  if (failed == 0 && stopped == 0)
    text = (converted == 1 ? "1 file" : "All " + std::to_string(converted) + " files") +
           " converted in " + took + ".";
  else
    text = std::to_string(converted) + " converted, " + std::to_string(failed) + " failed" +
           (stopped > 0 ? ", " + std::to_string(stopped) + " stopped" : std::string()) + " in " +
           took + ".";
  HideProgress();
  SetFrameMessage(this, text);
  // The list's threads have ended: what they held free goes back.
  UHeap::Trim();
  // Someone working in another window hears of it from the desktop.
  CWnd* frame = GetParent();
  // A run in which files were only stopped sends no desktop notice, even when another window is
  // active.
  if (frame != nullptr && frame->GetWidget() != nullptr && !frame->GetWidget()->isActiveWindow() &&
      converted + failed > 0)
    AfxNotify("The conversion list is done", text);
}

// Live arranging is off while the three panels change their objects, so the container need not be
// laid out for each; it must be turned on again on every path, which is why both branches meet at
// the end.
void CPlonderMainPanel::SelectionChanged() {
  StWindowUpdate hold(this);
  m_container.SetLiveArrange(false);
  // With no row or several selected there is no single item to show, and the panels are emptied.
  CPersistObject* shown =
      m_conversionList.GetSelectedCount() == 1 ? m_conversionList.GetDisplayedObject() : nullptr;
  // The displayed object is known only as a CPersistObject, so its class is checked before the
  // static_cast.
  if (shown != nullptr && shown->IsKindOf(MakeClassId("mcdt"))) {
    auto* item = static_cast<CMediaConversionData*>(shown);
    m_conversionMediaPanel.SetObject(item);
    m_mediaFilePanel.SetObject(item->GetInput());
    m_inputVideoPanel.SetObject(item->GetInput());
  } else {
    m_conversionMediaPanel.SetObject(nullptr);
    m_mediaFilePanel.SetObject(nullptr);
    m_inputVideoPanel.SetObject(nullptr);
  }
  m_container.SetLiveArrange(true);
}

// The settings keep the height they were given while what they show changes (they scroll when
// they need more), so the list never moves under the pointer: they take what they need when the
// window first shows, and after that what the splitter or a folded section makes of it.
void CPlonderMainPanel::LayoutChanged(const RECT& needed, bool folded) {
  // Noted at each call, even when the height stays, because PlaceParts falls back on it while
  // m_settingsHeight is 0.
  m_needed = CRect(needed).Height();
  CRect client;
  GetClientRect(&client);
  // Once a height above 0 is set or was saved, the second condition fails, so later changes of
  // content only place the parts again.
  if (folded || (m_settingsHeight == 0 && IsWindowVisible() && client.Width() > 0))
    SetSettingsHeight(m_needed);
  else
    PlaceParts();
}

// Stores the height as asked for, not as PlaceParts cuts it, so the settings get it back when a
// low window grows. The window record is copied, changed and set back, which keeps the frame size
// in it.
void CPlonderMainPanel::SetSettingsHeight(int height) {
  m_settingsHeight = std::max(height, 0);
  SPlonderWindow window = m_data.GetWindow();
  window.settingsHeight = m_settingsHeight;
  m_data.SetWindow(window);
  PlaceParts();
}

// Shares the height from the top down: list, bar, settings. The list's least rows come first. With
// room for 500 and rows that need 120, settings of 450 are cut to 380 and the list gets 120;
// settings of 200 leave it 300.
void CPlonderMainPanel::PlaceParts() {
  // Layout can be reported, or a height set, before OnInitDialog has created the bar.
  if (m_splitter.GetSafeHwnd() == nullptr) return;
  CRect client;
  GetClientRect(&client);
  const int room = std::max(client.Height() - CSplitterBar::kHeight, 0);
  // Cut to the room there is, so that the settings' share ends at 0 in a very low window and does
  // not go negative.
  const int listLeast = std::min(m_conversionList.GetHeightForRows(kListRows), room);
  const int settings =
      std::min(m_settingsHeight > 0 ? m_settingsHeight : m_needed, room - listLeast);
  const int list = room - settings;
  m_conversionList.MoveWindow(0, 0, client.Width(), list);
  m_splitter.MoveWindow(0, list, client.Width(), CSplitterBar::kHeight);
  m_container.MoveWindow(0, list + CSplitterBar::kHeight, client.Width(), settings);
}

// A size can arrive before the container exists. PlaceParts is not called from here: it follows
// when the container reports its layout.
void CPlonderMainPanel::OnSize(UINT type, int cx, int cy) {
  CMainPanel::OnSize(type, cx, cy);
  if (m_container.GetSafeHwnd() != nullptr) m_container.Arrange();
}

// A maximized size is not stored: a frame of 900 by 600 that is then maximized keeps 900 by 600
// and only sets the flag. Zero or negative sizes are passed over too.
void CPlonderMainPanel::RememberWindow(int width, int height, bool maximized) {
  SPlonderWindow window = m_data.GetWindow();
  window.maximized = maximized;
  if (!maximized && width > 0 && height > 0) {
    window.width = width;
    window.height = height;
  }
  m_data.SetWindow(window);
}

// Taking the focus first makes a field being edited lose it before UpdateFormat runs. A running
// task is then given the waiting files; otherwise the old task is ended and a new one started.
void CPlonderMainPanel::Convert() {
  SetFocus();
  m_formatDecision.UpdateFormat();
  // While files convert, what waits joins them: nothing running starts again.
  if (IsConverting()) {
    // A negative result is no count: control then leaves this block, and EndTask below cancels the
    // running task before a new one is made.
    const int joined = m_task->AddWaiting(&m_data);
    if (joined >= 0) {
      SetFrameMessage(this, joined == 0   ? "Every file waiting converts already."
                            : joined == 1 ? "1 more file converts."
                                          : std::to_string(joined) + " more files convert.");
      return;
    }
  }
  if (!OfferConvertingAgain()) return;
  EndTask();
  // What a deleted task left converting waits again.
  for (const auto& item : m_data.GetConversionList()->GetItems())
    if (item->GetState() == EConversionState::Converting) item->SetWaiting();
  m_task = std::make_unique<CPlonderTask>();
  // Set before the listener is attached and the task started, so that its very first message is
  // already captured under the right serial.
  m_taskSerial = m_task->GetSerial();
  m_task->AddListener(this);
  m_task->SetVideoWindow(&m_videoWindow, nullptr);
  m_task->SetData(&m_data);
  m_taskStarted = std::chrono::steady_clock::now();
  m_task->Start();
  ShowProgress();
}

// Returns false for an empty list, for one converted wholly for the present target and for a
// refused question; Convert then stops before it touches the previous task. Of MakeTaskItems only
// whether it returns anything matters here, and the ids are dropped.
bool CPlonderMainPanel::OfferConvertingAgain() {
  std::vector<DWORD> ids;
  if (!m_formatDecision.MakeTaskItems(ids).empty()) return true;
  if (m_data.GetConversionList()->GetCount() == 0) {
    SetFrameMessage(this, "Nothing to convert: add files first.");
    return false;
  }
  // Every file is converted: those made with other settings may be made again, on request.
  const SConversionTarget target = m_formatDecision.GetTarget();
  std::vector<CMediaConversionData*> other;
  for (const auto& item : m_data.GetConversionList()->GetItems())
    if (item->GetState() == EConversionState::Completed && !(item->GetTarget() == target))
      other.push_back(item.get());
  if (other.empty()) {
    SetFrameMessage(this, "Every file of the list is converted already for " + target.device +
                              "; Convert Again converts the selected ones once more.");
    return false;
  }
  const std::string count =
      other.size() == 1 ? "1 file was" : std::to_string(other.size()) + " files were";
  const std::string question = count + " converted with other settings. Convert " +
                               (other.size() == 1 ? "it" : "them") + " again for " + target.device +
                               "? The files already written are kept.";
  if (MessageBox(question.c_str(), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  // States change only after a yes, so a refusal leaves every file completed. Once waiting, they
  // are picked up like new ones.
  for (CMediaConversionData* item : other) item->SetWaiting();
  return true;
}

// Only marks the completed files as waiting and leaves the rest to Convert, so they join a running
// task or start a new one together with whatever else waits. If none of the selected files is
// completed, nothing is started.
void CPlonderMainPanel::ConvertAgain() {
  bool any = false;
  for (CMediaConversionData* item : m_conversionList.GetSelectedFiles()) {
    if (item->GetState() != EConversionState::Completed) continue;
    item->SetWaiting();
    any = true;
  }
  if (any) Convert();
}

// The items carry ids mapped in MapCommands and the panel owns the menu, so a choice here runs the
// same handlers. Both QCursor::pos and TrackPopupMenu use screen coordinates.
void CPlonderMainPanel::RowMenu() {
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, ID_VIDEO_CONVERT_AGAIN, "Convert A&gain");
  menu.AppendMenu(MF_STRING, ID_VIDEO_STOP_FILE, "Stop &This File");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, ID_VIDEO_REMOVE, "&Remove");
  menu.AppendMenu(MF_STRING, ID_FILE_PROPERTIES, "P&roperties...");
  const QPoint at = QCursor::pos();
  menu.TrackPopupMenu(0, at.x(), at.y(), this);
}

// A call that changes nothing must return early: resuming twice would add the same pause to the
// start time twice.
void CPlonderMainPanel::SetPaused(bool paused) {
  if (!IsConverting() || paused == IsPaused()) return;
  m_task->Pause(paused);
  // Resuming moves the start forward by the pause's length. Started at 0:00, paused at 1:00 and
  // resumed at 1:30, the start becomes 0:30, so at 2:00 the elapsed time is 1:30, the time really
  // spent converting.
  const auto now = std::chrono::steady_clock::now();
  // The time left leaves the pause out.
  if (paused)
    m_pausedAt = now;
  else
    m_taskStarted += now - m_pausedAt;
  // Marks only the items the task holds now; one it starts just as the pause begins is marked in
  // Applied.
  for (const auto& item : m_data.GetConversionList()->GetItems())
    if (m_task->Holds(item.get())) item->SetPaused(paused);
  SetFrameMessage(this, paused ? "Paused: nothing is lost; Pause again goes on where each file was."
                               : "Converting again.");
  ShowProgress();
}

// The task object is kept, so its end event still passes the serial check in Applied and the
// result is reported. With wait the calling thread blocks until then.
void CPlonderMainPanel::StopConversion(bool wait) {
  if (m_task == nullptr) return;
  m_task->Cancel();
  if (wait) m_task->Wait();
}

void CPlonderMainPanel::EndTask() {
  // Waiting before detaching lets the threads finish while listener and task both exist. Events
  // still queued are dropped by Applied, so a task ended this way may give no closing report. A
  // second call finds null and returns.
  if (m_task == nullptr) return;
  // Its last messages are posted before it lets go of this panel.
  m_task->Cancel();
  m_task->Wait();
  m_task->RemoveListener(this);
  m_task.reset();
}

// The task ends before the base class handles the destruction, while m_window still names a window
// its threads can post to.
void CPlonderMainPanel::OnDestroy() {
  EndTask();
  CMainPanel::OnDestroy();
}

// If the settings take no focus, or the focus is anywhere but in the list, it goes to the list.
void CPlonderMainPanel::NextPane() {
  CWnd* focus = CWnd::GetFocus();
  const bool inList = focus == &m_conversionList;
  if (inList && m_container.FocusFirst()) return;
  m_conversionList.SetFocus();
}

void CPlonderMainPanel::OpenList() {
  CFileDialog picker(TRUE, "xml", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kListFilter, this);
  picker.SetTitle("Open Conversion List");
  picker.SetInitialFolder(m_conversionList.StartFolder().c_str());
  if (picker.DoModal() != IDOK) return;
  // Read apart first: a file that cannot be read leaves the list as it was.
  CPlonderData read;
  std::string error;
  if (!CPersistHost::Read(picker.GetPathName(), read, error)) {
    MessageBox(("\"" + picker.GetPathName() + "\" cannot be opened: " + error + ".").c_str(),
               nullptr, MB_OK | MB_ICONWARNING);
    return;
  }
  // Index -1 addresses all rows. The selection is dropped before the items are replaced, so the
  // panels do not go on showing an item that is leaving.
  m_conversionList.SetItemState(-1, 0, LVIS_SELECTED);
  // A file that names no device keeps the present one. Only settings and items are taken over: the
  // window's size and the splitter's height stay.
  SPlonderSettings settings = read.GetSettings();
  if (settings.device.empty()) settings.device = m_data.GetDevice();
  m_data.SetSettings(settings);
  m_data.GetConversionList()->SetItems(read.GetConversionList()->GetItems());
}

void CPlonderMainPanel::SaveList() {
  CFileDialog picker(FALSE, "xml", "Conversion List.xml", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                     kListFilter, this);
  picker.SetTitle("Save Conversion List");
  picker.SetInitialFolder(m_conversionList.StartFolder().c_str());
  if (picker.DoModal() != IDOK) return;
  std::string error;
  // The whole of m_data is written, so the settings go into the file with the list, and OpenList
  // can take both back.
  if (!CPersistHost::Write(picker.GetPathName(), m_data, error))
    MessageBox(("The list cannot be saved: " + error + ".").c_str(), nullptr,
               MB_OK | MB_ICONWARNING);
}
