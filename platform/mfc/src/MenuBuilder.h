#pragma once
// Inside the library: CMenu items shown as Qt menus, and the command prompts of actions.

#include <QAction>
#include <QMenu>
#include <functional>

#include "mfc/Menu.h"

class CCmdTarget;

class CMenuBuilder {
 public:
  // Adds menu's items to shown, in order. Each popup, when about to show, first applies
  // its items' states and then their update handlers along target's route. Choosing an
  // item calls command with its id, when given.
  static void Fill(QMenu* shown, CMenu* menu, CCmdTarget* target, bool disableIfNoHandler,
                   const std::function<void(UINT)>& command);
  static QAction* AddItem(QMenu* shown, CMenu::SItem* item, CCmdTarget* target,
                          bool disableIfNoHandler, const std::function<void(UINT)>& command);
};

namespace mfcimpl {
// The status-bar prompt and tooltip of a command from the string table.
void ApplyPrompt(QAction* action, UINT id, const QString& fallbackTip);
}  // namespace mfcimpl
