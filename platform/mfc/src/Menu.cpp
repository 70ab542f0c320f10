/*
 * Keeps a menu as a tree of CMenu items and shows it through Qt. Filling a QMenu walks the tree,
 * makes one action per item and hooks the popup's aboutToShow signal. On each opening the stored
 * state bits are copied into the actions, then the update handlers run and write to item and
 * action together. EnableMenuItem and CheckMenuItem change only the stored item, so their effect
 * shows when the popup next opens. The Qt side holds plain pointers into the tree, so a CMenu must
 * outlive a QMenu filled from it.
 */
#include "mfc/Menu.h"

#include <QCursor>
#include <QMenu>
#include <utility>

#include "MenuBuilder.h"
#include "WndEvents.h"
#include "mfc/Resources.h"
#include "mfc/Wnd.h"

namespace {

// All bits set: the answer of a failed lookup, and also the id stored for popup entries, so
// GetMenuItemID gives the same value for a popup as for a bad position.
constexpr UINT kNoItem = static_cast<UINT>(-1);

// An update handler's view of one shown menu item: the item and its action change together.
class CMenuCmdUI : public CCmdUI {
 public:
  CMenuCmdUI(CMenu::SItem* item, QAction* action, UINT index)
      : CCmdUI(item->id), m_item(item), m_action(action) {
    m_nIndex = index;
  }
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    // Enabling clears both bits because either one makes ApplyState disable the action; disabling
    // sets MF_GRAYED alone. MF_CHECKED | MF_GRAYED becomes MF_CHECKED when enabled.
    m_item->state = on ? m_item->state & ~(MF_GRAYED | MF_DISABLED) : m_item->state | MF_GRAYED;
    m_action->setEnabled(on != FALSE);
  }
  void SetCheck(int check) override {
    CCmdUI::SetCheck(check);
    m_item->state = check != 0 ? m_item->state | MF_CHECKED : m_item->state & ~MF_CHECKED;
    m_action->setCheckable(true);
    m_action->setChecked(check != 0);
  }
  void SetText(LPCSTR text) override {
    m_item->text = text != nullptr ? text : "";
    m_action->setText(mfcimpl::ToQt(text));
  }

 private:
  CMenu::SItem* m_item;
  QAction* m_action;
};

void ApplyState(QAction* action, const CMenu::SItem& item) {
  action->setEnabled((item.state & (MF_GRAYED | MF_DISABLED)) == 0);
  // An item that was never checked stays a plain action. Once checkable it must pass through here
  // even without MF_CHECKED, or an old check mark would stay.
  if ((item.state & MF_CHECKED) != 0 || action->isCheckable()) {
    action->setCheckable(true);
    action->setChecked((item.state & MF_CHECKED) != 0);
  }
}

}  // namespace

// For "Open an existing document\nOpen" the status tip is the first part and the tooltip is
// "Open". A text with no second part, or an id with no string, gives fallbackTip.
void mfcimpl::ApplyPrompt(QAction* action, UINT id, const QString& fallbackTip) {
  std::string text;
  std::string part;
  AfxLoadString(id, &text);
  AfxExtractSubString(&part, text, 0);
  action->setStatusTip(ToQt(part.c_str()));
  action->setToolTip(AfxExtractSubString(&part, text, 1) ? ToQt(part.c_str()) : fallbackTip);
}

QAction* CMenuBuilder::AddItem(QMenu* shown, CMenu::SItem* item, CCmdTarget* target,
                               bool disableIfNoHandler, const std::function<void(UINT)>& command) {
  if (item->separator) return shown->addSeparator();
  const QString text = mfcimpl::ToQt(item->text.c_str());
  if (item->popup) {
    QMenu* sub = shown->addMenu(text);
    Fill(sub, item->popup.get(), target, disableIfNoHandler, command);
    return sub->menuAction();
  }
  QAction* action = shown->addAction(text);
  // Plain items alone carry data; TrackPopupMenu relies on this to tell a command from an action
  // without an id.
  action->setData(item->id);
  mfcimpl::ApplyPrompt(action, item->id, QString());
  ApplyState(action, *item);
  if (command) {
    const UINT id = item->id;
    QObject::connect(action, &QAction::triggered, action, [command, id] { command(id); });
  }
  return action;
}

// The QMenu must start empty: the handler below pairs action i with item i, which holds because
// AddItem adds exactly one action per item, separators and popups included. Nested popups get
// their own handler through the recursion in AddItem.
void CMenuBuilder::Fill(QMenu* shown, CMenu* menu, CCmdTarget* target, bool disableIfNoHandler,
                        const std::function<void(UINT)>& command) {
  for (const auto& item : menu->m_items) {
    AddItem(shown, item.get(), target, disableIfNoHandler, command);
  }
  QObject::connect(shown, &QMenu::aboutToShow, shown, [shown, menu, target, disableIfNoHandler] {
    const QList<QAction*> actions = shown->actions();
    // Items appended after filling have no action, so the pairing stops at the shorter of the two
    // lists.
    for (std::size_t i = 0; i < menu->m_items.size() && i < std::size_t(actions.size()); ++i) {
      CMenu::SItem* item = menu->m_items[i].get();
      if (item->separator || item->popup) continue;
      // The stored state goes in first so that an update handler has the last word.
      ApplyState(actions[qsizetype(i)], *item);
      CMenuCmdUI ui(item, actions[qsizetype(i)], static_cast<UINT>(i));
      ui.DoUpdate(target, disableIfNoHandler);
    }
  });
}

CMenu::CMenu() = default;

CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(UINT resourceId) {
  // The lookup comes before the clearing, so an unknown id leaves the present items untouched.
  const SMenuResource* resource = AfxFindMenu(resourceId);
  if (resource == nullptr) return FALSE;
  m_items.clear();
  for (const SMenuPopupResource& popupResource : resource->popups) {
    auto popup = std::make_unique<CMenu>();
    for (const SMenuItemResource& entry : popupResource.items) {
      if (entry.id == 0 && entry.text == nullptr) {
        popup->AppendMenu(MF_SEPARATOR);
      } else {
        popup->AppendMenu(MF_STRING, entry.id, entry.text);
      }
    }
    // AppendMenu moves the items out of this temporary menu, so destroying it at the end of the
    // turn loses nothing.
    AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(popup.get()), popupResource.text);
  }
  return TRUE;
}

BOOL CMenu::CreateMenu() {
  m_items.clear();
  return TRUE;
}

BOOL CMenu::CreatePopupMenu() { return CreateMenu(); }

BOOL CMenu::DestroyMenu() {
  m_items.clear();
  return TRUE;
}

// MF_SEPARATOR wins over MF_POPUP when both are given. For a popup, item is a CMenu pointer;
// otherwise it is the command id.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR item, LPCSTR text) {
  auto entry = std::make_unique<SItem>();
  if ((flags & MF_SEPARATOR) != 0) {
    entry->separator = true;
  } else if ((flags & MF_POPUP) != 0) {
    auto* source = reinterpret_cast<CMenu*>(item);
    if (source == nullptr) return FALSE;
    entry->popup = std::make_unique<CMenu>();
    // The items change owner here: the caller keeps its CMenu object, now empty, and reaches the
    // attached popup through GetSubMenu.
    entry->popup->m_items = std::move(source->m_items);
    source->m_items.clear();
    entry->id = kNoItem;
  } else {
    entry->id = static_cast<UINT>(item);
  }
  if (text != nullptr) entry->text = text;
  entry->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  m_items.push_back(std::move(entry));
  return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_items.size()); }

UINT CMenu::GetMenuItemID(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return kNoItem;
  const SItem& item = *m_items[position];
  return item.separator ? 0 : item.id;
}

// By position, just this menu's own level is looked at. By id, the search goes depth first through
// the popups and the first match wins; separators and popup entries themselves never match an id.
CMenu::SItem* CMenu::Find(UINT item, UINT flags) const {
  if ((flags & MF_BYPOSITION) != 0) {
    return item < m_items.size() ? m_items[item].get() : nullptr;
  }
  for (const auto& entry : m_items) {
    if (entry->popup) {
      if (SItem* found = entry->popup->Find(item, flags)) return found;
    } else if (!entry->separator && entry->id == item) {
      return entry.get();
    }
  }
  return nullptr;
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
  const SItem* found = Find(item, flags);
  return found != nullptr ? found->text : std::string();
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return nullptr;
  return m_items[position]->popup.get();
}

// Replaces both disabling bits with those in flags, so flags without either bit enable the item.
// Returns the earlier bits, where 0 means it was enabled, or kNoItem when nothing matches.
UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
  SItem* found = Find(item, flags);
  if (found == nullptr) return kNoItem;
  const UINT previous = found->state & (MF_GRAYED | MF_DISABLED);
  found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
  SItem* found = Find(item, flags);
  if (found == nullptr) return kNoItem;
  const UINT previous = found->state & MF_CHECKED;
  found->state = (found->state & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  const SItem* found = Find(item, flags);
  if (found == nullptr) return kNoItem;
  return found->state | (found->separator ? MF_SEPARATOR : 0) | (found->popup ? MF_POPUP : 0);
}

// With TPM_RETURNCMD the chosen id is returned and nothing is posted; otherwise the id goes to wnd
// as WM_COMMAND and the result just says whether something was chosen. Closing the menu without a
// choice gives 0 either way.
UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd) {
  QMenu shown(mfcimpl::ModalOwner(wnd));
  // No command callback is passed, since the choice is read from exec below; a callback as well
  // would deliver it twice.
  CMenuBuilder::Fill(&shown, this, wnd, false, nullptr);
  QAction* chosen;
  {
    mfcimpl::StLoop loop;
    chosen = shown.exec(QPoint(x, y));
  }
  const UINT id = chosen != nullptr && chosen->data().isValid() ? chosen->data().toUInt() : 0;
  if ((flags & TPM_RETURNCMD) != 0) return id;
  if (id != 0 && wnd != nullptr) wnd->PostMessage(WM_COMMAND, id);
  return id != 0 ? TRUE : FALSE;
}
