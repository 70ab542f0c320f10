#pragma once
// The converter's main panel (dialog template 131): the conversion list above, the settings
// below in four sections, and the commands on them. It keeps the conversion data in
// "Plonder.xml" and runs conversions through a CPlonderTask, whose messages it applies to the
// list on its own thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "BasicUtils/Broadcaster.h"
#include "appframe2/DevicePanels.h"
#include "appframe2/MediaPanels.h"
#include "appframe2/OutputPanels.h"
#include "appframe2/PlonderFormatDecision.h"
#include "appframe2/PlonderTask.h"
#include "dvdkit/DvdMediaConversionListControl.h"
#include "graphengine2/DirectShowWindow.h"
#include "mediadata2/PlonderData.h"
#include "mfc/ControlBars.h"
#include "mfc/Controls.h"
#include "uikit/ContainerPanel.h"
#include "uikit/ExpandPanel.h"
#include "uikit/MainPanel.h"
#include "uikit/SplitterBar.h"

class CPlonderMainPanel : public CMainPanel, public CListener {
 public:
  CPlonderMainPanel();
  ~CPlonderMainPanel() override;

  bool ListenToMessage(LONG code, void* p, void* q) override;

  // A device chosen before the panel is made wins over the saved one.
  void SetDeviceName(const std::string& name) { m_deviceName = name; }
  void Convert();
  bool IsConverting() const { return m_task != nullptr && m_task->IsRunning(); }
  // Pauses the whole list, or goes on where each file was.
  void SetPaused(bool paused);
  bool IsPaused() const { return IsConverting() && m_task->IsPaused(); }
  // Cancels the running task: the file being written is not kept, the rest wait. With `wait`,
  // returns once it has ended.
  void StopConversion(bool wait);

  CPlonderData& GetData() { return m_data; }
  CDvdMediaConversionListControl& GetConversionList() { return m_conversionList; }
  CSplitterBar& GetSplitter() { return m_splitter; }
  // The settings area's height: as the splitter left it (0: what the settings needed when the
  // window first showed). The list keeps kListRows rows whatever it is.
  int GetSettingsHeight() const { return m_settingsHeight; }
  void SetSettingsHeight(int height);
  // The status bar's progress pane takes no room while nothing converts.
  void HideProgress();
  // The frame's size as it is when not maximized, for the next start.
  void RememberWindow(int width, int height, bool maximized);
  static constexpr int kListRows = 5;
  CContainerPanel& GetContainer() { return m_container; }
  CPlonderTask* GetTask() const { return m_task.get(); }
  CExpandPanel& GetSection(int index);
  CConversionMediaPanel& GetConversionMediaPanel() { return m_conversionMediaPanel; }
  CMediaFile2Panel& GetMediaFilePanel() { return m_mediaFilePanel; }
  CInputVideo2Panel& GetInputVideoPanel() { return m_inputVideoPanel; }
  CPlonderDeviceTypePanel& GetDeviceTypePanel() { return m_deviceTypePanel; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  // A task message on the window's thread: the item, the list's progress, the end.
  void Applied(const CPlonderTask::SEvent& event);
  void ShowProgress();
  // Says how the list ended, in the window and, when it is not the active one, on the desktop.
  void TaskEnded();
  CStatusBar* StatusBar() const;
  void SelectionChanged();
  // Nothing waits: says so, or offers to convert again what other settings made. True to go on.
  bool OfferConvertingAgain();
  // The selected completed files wait again and convert.
  void ConvertAgain();
  // The row's own commands, at the pointer.
  void RowMenu();
  void LayoutChanged(const RECT& needed, bool folded);
  void PlaceParts();
  void EndTask();
  void OpenList();
  void SaveList();
  void NextPane();
  void MapCommands();

  std::string m_deviceName;
  CPlonderData m_data;
  CContainerPanel m_container;
  CExpandPanel m_section1;
  CConversionMediaPanel m_conversionMediaPanel;
  CMediaFile2Panel m_mediaFilePanel;
  CInputVideo2Panel m_inputVideoPanel;
  CExpandPanel m_section2;
  CPlonderDeviceTypePanel m_deviceTypePanel;
  CDeviceProfilePanel m_deviceProfilePanel;
  CEncoderChoicePanel m_encoderChoicePanel;
  CExpandPanel m_section3;
  CDeviceQualityPanel m_deviceQualityPanel;
  CExpandPanel m_section4;
  CSaveDir2Panel m_saveDirPanel{false};
  CMusicOptionPanel m_musicOptionPanel;
  CSyncOptionPanel m_syncOptionPanel;
  CTargetPlatformInfoPanel m_targetPlatformInfoPanel;
  CPlonderFormatDecision m_formatDecision;
  CDirectShowWindow m_videoWindow;
  CStatic m_placeholder;
  CDvdMediaConversionListControl m_conversionList{true, true, false};
  CSplitterBar m_splitter;
  std::unique_ptr<CPlonderTask> m_task;
  int m_needed = 0;          // what the settings need at the panel's width
  int m_settingsHeight = 0;  // what they are given, or 0 until the window shows

  // The task whose messages are being posted: read on its threads, set on the window's before
  // it starts, so each message carries its own task's serial.
  std::atomic<DWORD> m_taskSerial{0};
  HWND m_window = nullptr;
  std::chrono::steady_clock::time_point m_taskStarted{};
  std::chrono::steady_clock::time_point m_pausedAt{};
  std::string m_progressText;  // the list's progress pane
  int m_progressWidth = 0;     // its width while files convert
};
