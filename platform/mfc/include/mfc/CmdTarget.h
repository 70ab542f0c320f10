#pragma once
// Commands and their routing. A command (a menu item, toolbar button or accelerator, by id)
// is offered along a route of command targets until one handles it; the frame's route is its
// main pane (the child with id AFX_IDW_PANE_FIRST), the frame itself, then the application.
// Before a command's user interface is shown (a menu opens, the toolbar and status bar on
// idle) its update handler is asked, along the same route, to enable, check or name it.
//
// Handlers are registered in the target's constructor:
//   MapCommand(ID_VIDEO_PLAY, [this] { Play(); });
//   MapUpdate(ID_VIDEO_PLAY, [this](CCmdUI* ui) { ui->Enable(SelectedCount() == 1); });
// A later registration for the same id wins, so a derived class overrides its base's.

#include <functional>
#include <memory>
#include <vector>

#include "win32/WinTypes.h"

class CCmdTarget;

// OnCmdMsg codes; any other code is a control's notification (Styles.h).
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

// Filled by a target that would handle a probed command (OnCmdMsg with handlerInfo): the
// command is not run.
struct SCmdHandlerInfo {
  CCmdTarget* target = nullptr;
};

// One command's user interface as an update handler sees it. The subclasses apply the
// calls to a menu item, toolbar button or status pane; this base only records them.
class CCmdUI {
 public:
  CCmdUI() = default;
  explicit CCmdUI(UINT id) : m_nID(id) {}
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCSTR text);

  // Asks target's route for the update. When no update handler answers and
  // disableIfNoHandler is set, the command is disabled unless some target handles it.
  // TRUE when an update handler answered.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;  // position in its menu, toolbar or status bar
  // What the handlers asked for last.
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
  BOOL m_bEnableChanged = FALSE;
};

class CCmdTarget {
 public:
  CCmdTarget();
  virtual ~CCmdTarget();
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Offers a command to this target. CN_COMMAND runs the command handler (or, with
  // handlerInfo, only says whether there is one); CN_UPDATE_COMMAND_UI calls the update
  // handler with extra as the CCmdUI*; another code runs the notification handler for that
  // control id and code, with extra as its detail. TRUE when handled. Routing targets
  // override this to offer the command to others before or after themselves.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, SCmdHandlerInfo* handlerInfo);

  void MapCommand(UINT id, std::function<void()> handler);
  void MapCommandRange(UINT first, UINT last, std::function<void(UINT id)> handler);
  void MapUpdate(UINT id, std::function<void(CCmdUI*)> handler);
  void MapUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler);
  // A control's notification (BN_CLICKED is CN_COMMAND and goes to MapCommand).
  void MapNotify(UINT id, int code, std::function<void(void* detail)> handler);

 private:
  struct SHandlers;
  std::unique_ptr<SHandlers> m_handlers;
};
