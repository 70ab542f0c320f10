#pragma once
// Resource tables: menus, toolbars, accelerators, string tables, dialog templates, icons and
// status panes, as plain constant C++ tables a program defines in its own files and adds
// with AfxAddResources. A frame, toolbar or dialog is then loaded by resource id, as from a
// module's resources.
//
// Texts are UTF-8. In menu texts '&' marks the mnemonic ("&&" is a plain '&') and a tab
// separates the accelerator shown at the right. A string-table text for a command holds the
// status-bar prompt, then optionally '\n' and the tooltip.
//
// Example:
//   constexpr SMenuItemResource kFile[] = {{ID_FILE_OPEN, "&Open..."}, {}, {ID_APP_EXIT, "E&xit"}};
//   constexpr SMenuPopupResource kMainMenu[] = {{"&File", kFile}};
//   constexpr SMenuResource kMenus[] = {{128, kMainMenu}};
//   constexpr SResourceSet kResources{.menus = kMenus};
//   AfxAddResources(&kResources);

#include <span>
#include <string>

#include "win32/WinTypes.h"

// A menu item; the default value {} (id 0, no text) is a separator.
struct SMenuItemResource {
  UINT id = 0;
  const char* text = nullptr;
};

struct SMenuPopupResource {
  const char* text;
  std::span<const SMenuItemResource> items;
};

// A menu bar: its popups from left to right.
struct SMenuResource {
  UINT id;
  std::span<const SMenuPopupResource> popups;
};

// A toolbar button; the default value {} is a separator. The text is the button's caption.
struct SToolBarButtonResource {
  UINT id = 0;
  const char* text = nullptr;
};

// Buttons are at least buttonWidth × buttonHeight pixels.
struct SToolBarResource {
  UINT id;
  int buttonWidth;
  int buttonHeight;
  std::span<const SToolBarButtonResource> buttons;
};

// Accelerator flags; a key is a virtual-key code (VK_*, or 'A'-'Z' and '0'-'9').
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_TAB = 0x09;
inline constexpr WORD VK_RETURN = 0x0D;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_PRIOR = 0x21;
inline constexpr WORD VK_NEXT = 0x22;
inline constexpr WORD VK_END = 0x23;
inline constexpr WORD VK_HOME = 0x24;
inline constexpr WORD VK_LEFT = 0x25;
inline constexpr WORD VK_UP = 0x26;
inline constexpr WORD VK_RIGHT = 0x27;
inline constexpr WORD VK_DOWN = 0x28;
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
inline constexpr WORD VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F12
inline constexpr WORD VK_F5 = 0x74;
inline constexpr WORD VK_F6 = 0x75;

struct SAccelResource {
  BYTE flags;  // FVIRTKEY with any of FSHIFT, FCONTROL, FALT
  WORD key;
  UINT command;
};

struct SAccelTableResource {
  UINT id;
  std::span<const SAccelResource> entries;
};

struct SStringResource {
  UINT id;
  const char* text;
};

// The kinds of control a dialog template holds; the style bits refine them (Styles.h:
// BS_* for buttons, SS_* for statics, ES_* for edits, CBS_* for combo boxes, LVS_* for
// list views).
enum class EControlKind { Static, Button, Edit, ComboBox, ListView, Slider, Progress };

// One control; position and size in dialog units.
struct SDialogControlResource {
  EControlKind kind;
  UINT id;
  const char* text;
  DWORD style;  // WS_VISIBLE, WS_TABSTOP, WS_BORDER, WS_DISABLED and the kind's own bits
  short x;
  short y;
  short cx;
  short cy;
};

// A dialog: WS_CHILD makes a panel for a parent window, anything else a dialog box. The font
// fixes the dialog units; the Windows shell font names ("MS Sans Serif", "MS Shell Dlg")
// stand for the desktop's general font, at the given size.
struct SDialogResource {
  UINT id;
  const char* caption;
  DWORD style;
  const char* fontName;
  WORD pointSize;
  short x;
  short y;
  short cx;
  short cy;
  std::span<const SDialogControlResource> controls;
};

// Icons from the desktop's style.
enum class EStockIcon {
  Application,
  File,
  Folder,
  Dvd,
  Video,
  Audio,
  Information,
  Warning,
  Error,
  Check,  // done
  Stop,   // stopped
};

struct SIconResource {
  UINT id;
  EStockIcon icon;
};

// Status-bar pane styles: a stretching pane takes the room the others leave.
inline constexpr UINT SBPS_NORMAL = 0x0000;
inline constexpr UINT SBPS_STRETCH = 0x0800;

// One status-bar pane: its indicator id, whose string-table text is the pane's initial text
// and fixes its width; ID_SEPARATOR is the pane that shows the frame's message texts.
struct SStatusPaneResource {
  UINT id;
  UINT style = SBPS_NORMAL;
};

struct SResourceSet {
  std::span<const SMenuResource> menus{};
  std::span<const SToolBarResource> toolbars{};
  std::span<const SAccelTableResource> accelerators{};
  std::span<const SStringResource> strings{};
  std::span<const SDialogResource> dialogs{};
  std::span<const SIconResource> icons{};
};

// Resource sets are searched in the order they were added, then the class library's own
// (standard command prompts). A set must outlive its use; adding one twice has no effect.
void AfxAddResources(const SResourceSet* set);
void AfxRemoveResources(const SResourceSet* set);

// Null when no set has the id.
const SMenuResource* AfxFindMenu(UINT id);
const SToolBarResource* AfxFindToolBar(UINT id);
const SAccelTableResource* AfxFindAccelerators(UINT id);
const SDialogResource* AfxFindDialog(UINT id);
const SIconResource* AfxFindIcon(UINT id);
// The whole text of a string-table entry; false (text emptied) when there is none.
bool AfxLoadString(UINT id, std::string* text);
// The n-th part (0-based) of a text whose parts are separated by sep; false when it has
// fewer parts. Prompts: part 0 is the status-bar prompt, part 1 the tooltip.
bool AfxExtractSubString(std::string* part, const std::string& text, int n, char sep = '\n');
