#pragma once
// A menu: a menu bar or a popup, as a list of items that a frame shows as its menu bar or
// TrackPopupMenu shows at a point. A frame shows the menu it is given; after changing the
// items (not their states), call the frame's DrawMenuBar.

#include <memory>
#include <string>
#include <vector>

#include "win32/WinTypes.h"

class CWnd;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // A menu bar from a menu resource (Resources.h). FALSE when there is none.
  BOOL LoadMenu(UINT resourceId);
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();  // removes every item

  // MF_STRING (id, text), MF_SEPARATOR, or MF_POPUP with item a CMenu* whose items move
  // into the new popup, which this menu owns.
  BOOL AppendMenu(UINT flags, UINT_PTR item = 0, LPCSTR text = nullptr);

  int GetMenuItemCount() const;
  // The command id at a position; 0 for a separator, (UINT)-1 for a popup or no item.
  UINT GetMenuItemID(int position) const;
  // The item's text; flags MF_BYCOMMAND or MF_BYPOSITION.
  std::string GetMenuString(UINT item, UINT flags) const;
  CMenu* GetSubMenu(int position) const;
  // Change an item's state; answer the previous state (MF_GRAYED, MF_CHECKED), or
  // (UINT)-1 when there is no such item. By command, popups are searched too.
  UINT EnableMenuItem(UINT item, UINT flags);
  UINT CheckMenuItem(UINT item, UINT flags);
  UINT GetMenuState(UINT item, UINT flags) const;

  // Shows the menu as a popup at a screen point, after the commands' update handlers along
  // wnd's route have run. With TPM_RETURNCMD answers the chosen command (0 for none);
  // otherwise posts it to wnd as WM_COMMAND and answers TRUE when one was chosen.
  UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd);

  struct SItem;

 private:
  friend class CFrameWnd;
  friend class CMenuBuilder;
  SItem* Find(UINT item, UINT flags) const;
  std::vector<std::unique_ptr<SItem>> m_items;
};

struct CMenu::SItem {
  UINT id = 0;
  std::string text;
  UINT state = 0;  // MF_GRAYED, MF_CHECKED
  bool separator = false;
  std::unique_ptr<CMenu> popup;
};
