#pragma once
// Control bars: the toolbar along the top of a frame and the status bar along its bottom.
// A toolbar's buttons post their commands to the bar's parent window as WM_COMMAND; a
// status bar's panes are named by indicator ids whose update handlers set their texts.

#include <memory>
#include <span>
#include <string>

#include "mfc/Resources.h"
#include "mfc/StandardIds.h"
#include "mfc/Wnd.h"

class CFrameWnd;

class CControlBar : public CWnd {
 public:
  // Asks target's route for the state of every button or pane.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
};

class CToolBar : public CControlBar {
 public:
  CToolBar();
  ~CToolBar() override;

  // In a frame the bar joins the frame's top edge; elsewhere it is a child strip.
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE,
                UINT id = AFX_IDW_TOOLBAR);
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_TOOLBAR);
  // The buttons of a toolbar resource, in order, in place of any before. The status-bar
  // prompt and tooltip come from the string table (the tooltip is the button's caption
  // when the string has none).
  BOOL LoadToolBar(UINT resourceId);

  int GetCount() const;
  UINT GetItemID(int index) const;    // ID_SEPARATOR for a separator
  int CommandToIndex(UINT id) const;  // -1 when absent
  std::string GetButtonText(int index) const;
  BOOL IsButtonEnabled(int index) const;
  BOOL IsButtonChecked(int index) const;

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  struct SBar;
  std::unique_ptr<SBar> m_bar;
};

// A pane whose update handler disabled it shows no text.
inline constexpr UINT SBPS_DISABLED = 0x04000000;

class CStatusBar : public CControlBar {
 public:
  CStatusBar();
  ~CStatusBar() override;

  // In a frame the bar joins the frame's bottom edge.
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id, left to right. A pane's initial text is its id's string-table text,
  // whose width is the pane's; the ID_SEPARATOR pane shows the frame's message texts, and
  // stretches when it is first.
  BOOL SetIndicators(const UINT* ids, int count);
  BOOL SetPanes(std::span<const SStatusPaneResource> panes);

  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;  // -1 when absent
  // width in pixels; SBPS_STRETCH takes the room the others leave; a pane of width 0 that does
  // not stretch is not shown.
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  BOOL SetPaneText(int index, LPCSTR text);
  // 0-100 shows the pane as a progress bar with its text on it; -1 as its text alone.
  BOOL SetPaneProgress(int index, int percent);
  int GetPaneProgress(int index) const;
  // The pane's text, also while a disabled pane hides it.
  std::string GetPaneText(int index) const;
  // What the pane shows now.
  std::string GetShownText(int index) const;

  // The frame's message: in the ID_SEPARATOR pane when there is one, else over the panes
  // until cleared (an empty text clears it).
  void SetMessageText(LPCSTR text);

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  void ShowPane(int index);
  struct SBar;
  std::unique_ptr<SBar> m_bar;
};
