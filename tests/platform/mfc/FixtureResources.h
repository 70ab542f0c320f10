/*
 * Holds constant tables that describe a user interface, tied together by numeric ids rather than
 * by pointers between windows. Small arrays nest into larger ones, such as items into popups and
 * popups into a menu, and kResources gathers the results for the tests to register with
 * AfxAddResources before they create a window. One id can serve several tables: kPlay names a menu
 * item, a button, two keys and a string.
 */
#pragma once
// A small program's resources: frame 300 (caption, menu, accelerators), toolbar 200,
// dialogs 500 (a box in the shell font), 501 (the same controls in a large font) and 502 (a
// panel), status panes 400 and 401.

#include "mfc/Resources.h"
#include "mfc/StandardIds.h"
#include "mfc/Styles.h"

namespace fixture {

inline constexpr UINT kFrame = 300;
inline constexpr UINT kToolBar = 200;
inline constexpr UINT kPlay = 100;    // pane, frame and application all handle it
inline constexpr UINT kCheck = 101;   // frame and application
inline constexpr UINT kRename = 102;  // application only
inline constexpr UINT kOrphan = 103;  // nobody
inline constexpr UINT kFileName = 400;
inline constexpr UINT kFileType = 401;
inline constexpr UINT kBox = 500;
inline constexpr UINT kLargeBox = 501;
inline constexpr UINT kPanel = 502;
// Control ids, shared by the three dialogs because they use the same control table.
inline constexpr UINT kName = 11;
inline constexpr UINT kLoud = 12;
inline constexpr UINT kKind = 13;
inline constexpr UINT kList = 14;
inline constexpr UINT kHidden = 15;

// An empty entry is a separator, which shows up as id 0 with no text.
inline constexpr SMenuItemResource kFileMenu[] = {
    {ID_FILE_OPEN, "&Open...\tCtrl+O"}, {}, {ID_APP_EXIT, "E&xit"}};
inline constexpr SMenuItemResource kToolsMenu[] = {
    {kPlay, "&Play"}, {kCheck, "Chec&k"}, {}, {kRename, "Rename"}, {kOrphan, "Orphan"}};
inline constexpr SMenuPopupResource kMenuBar[] = {{"&File", kFileMenu}, {"&Tools", kToolsMenu}};
inline constexpr SMenuResource kMenus[] = {{kFrame, kMenuBar}};

// The separator takes up an index too, so Check is button 2 and Orphan is button 3.
inline constexpr SToolBarButtonResource kButtons[] = {
    {kPlay, "Play"}, {}, {kCheck, "Check"}, {kOrphan, "Orphan"}};
inline constexpr SToolBarResource kToolBars[] = {{kToolBar, 80, 15, kButtons}};

// Order matters to the tests, and a command may have more than one key, as kPlay does.
inline constexpr SAccelResource kKeys[] = {
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FSHIFT, VK_INSERT, kPlay},
    {FVIRTKEY | FCONTROL | FALT, 'P', kPlay},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
};
inline constexpr SAccelTableResource kAccelerators[] = {{kFrame, kKeys}};

// Check has no line break in its string, so its button's tooltip falls back to the caption.
// ID_APP_EXIT is left out on purpose of the tests, which expect the library's own prompt for it.
inline constexpr SStringResource kStrings[] = {
    {kFrame, "Fixture\nignored"},      {ID_FILE_OPEN, "Open a fixture"},
    {kPlay, "Play the item\nPlay it"}, {kCheck, "Check the item"},
    {kFileName, "File Name"},          {kFileType, "Type: ##########"},
};

// The last four numbers are x, y, width and height in dialog units. OK must stay ahead of Cancel,
// since the modal test clicks the first push button it finds.
inline constexpr SDialogControlResource kControls[] = {
    {EControlKind::Static, 10, "Name:", WS_VISIBLE, 7, 7, 40, 8},
    {EControlKind::Edit, kName, "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 50, 5, 100, 12},
    {EControlKind::Button, kLoud, "Loud", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 22, 60, 10},
    {EControlKind::ComboBox, kKind, "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 7, 36, 80, 60},
    {EControlKind::ListView, kList, "", WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_OWNERDATA, 7, 50,
     150, 60},
    {EControlKind::Static, kHidden, "Hidden", 0, 100, 100, 20, 8},
    {EControlKind::Button, IDOK, "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 120, 50, 14},
    {EControlKind::Button, IDCANCEL, "Cancel", WS_VISIBLE | WS_TABSTOP, 115, 120, 50, 14},
};
// The first two share size and controls and differ in font, so any difference in pixel size comes
// from the font.
inline constexpr SDialogResource kDialogs[] = {
    {kBox, "Fixture Box", WS_POPUP | WS_CAPTION | DS_MODALFRAME, "MS Sans Serif", 8, 0, 0, 200, 140,
     kControls},
    {kLargeBox, "Large Box", WS_POPUP | WS_CAPTION, "DejaVu Serif", 16, 0, 0, 200, 140, kControls},
    {kPanel, nullptr, WS_CHILD | DS_CONTROL, "MS Shell Dlg", 8, 0, 0, 300, 200, kControls},
};

// Not part of kResources: the frame hands it to SetPanes itself. The second pane has no style, so
// it does not stretch.
inline constexpr SStatusPaneResource kPanes[] = {{kFileName, SBPS_STRETCH}, {kFileType}};

inline constexpr SResourceSet kResources{.menus = kMenus,
                                         .toolbars = kToolBars,
                                         .accelerators = kAccelerators,
                                         .strings = kStrings,
                                         .dialogs = kDialogs};

}  // namespace fixture
