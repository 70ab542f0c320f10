/*
 * Holds the program's menus, toolbar, keys, strings, dialog, icon and status panes as constant
 * tables. Small tables are gathered into larger ones up to kResources, so each must be defined
 * before the one that names it. They sit in an unnamed namespace and are reached through the two
 * functions at the end, which give access to static data valid for the whole run. A shared command
 * id ties together a menu item, a button, a key and a help text, and CPlonderMainPanel maps many
 * of these ids to actions.
 */
#include "converter/Resources.h"

#include "mfc/Styles.h"

namespace {

// An empty entry separates groups, and the letter after & is the access key, which should stay
// unique within its menu.
constexpr SMenuItemResource kFileMenu[] = {
    {ID_FILE_OPEN, "&Open Conversion List..."},
    {ID_FILE_SAVE, "&Save Conversion List..."},
    {},
    {ID_FILE_PROPERTIES, "P&roperties..."},
    {ID_FILE_OPTIONS, "Op&tions..."},
    {},
    {ID_APP_EXIT, "E&xit"},
};
// The text after the tab is only shown. The key itself works through kKeys, so a change has to be
// made in both places.
constexpr SMenuItemResource kEditMenu[] = {
    {ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
    {ID_EDIT_REDO, "&Redo\tCtrl+Y"},
    {},
    {ID_EDIT_CUT, "Cu&t\tCtrl+X"},
    {ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
    {ID_EDIT_CLEAR, "C&lear\tCtrl+K"},
    {},
    {ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A"},
};
// Each access key is used once: Remove takes R, so Remove Completed takes M. A new item needs a
// letter still free.
constexpr SMenuItemResource kVideoMenu[] = {
    {ID_VIDEO_ADD_DVD, "Add &DVD..."},
    {},
    {ID_VIDEO_ADD_FILES, "Add &Files..."},
    {ID_VIDEO_ADD_FOLDER, "Add F&older..."},
    {ID_VIDEO_REMOVE, "&Remove\tDel"},
    {ID_VIDEO_REMOVE_COMPLETED, "Remove Co&mpleted"},
    {ID_VIDEO_CLEAR, "C&lear"},
    {},
    {ID_VIDEO_PLAY, "&Play"},
    {},
    {ID_VIDEO_CONVERT, "Co&nvert\tF5"},
    {ID_VIDEO_CONVERT_AGAIN, "Convert A&gain"},
    {ID_VIDEO_PAUSE, "Pa&use\tCtrl+F5"},
    {ID_VIDEO_STOP, "&Stop\tShift+F5"},
    {ID_VIDEO_STOP_FILE, "Stop &This File"},
    {ID_VIDEO_STOP_AFTER, "Stop Aft&er Running Files"},
};
constexpr SMenuItemResource kAdvancedMenu[] = {
    {ID_ADVANCED_FILE_PARSERS, "File &Parsers..."},
    {ID_ADVANCED_VIDEO_DECODERS, "&Video Decoders..."},
    {ID_ADVANCED_AUDIO_DECODERS, "&Audio Decoders..."},
};
constexpr SMenuItemResource kHelpMenu[] = {
    {ID_HELP_FINDER, "&Contents\tF1"},
    {},
    {ID_HELP_AUTO_UPDATE, "Auto &Update..."},
    {ID_HELP_DOWNLOAD_CODECS, "Download C&odecs..."},
    {},
    {ID_HELP_WEBSITE, "Go to Quorvane &Website"},
    {ID_APP_ABOUT, "&About Quorvane Plonder..."},
};
constexpr SMenuPopupResource kMenuBar[] = {
    {"&File", kFileMenu},         {"&Edit", kEditMenu}, {"&Video", kVideoMenu},
    {"&Advanced", kAdvancedMenu}, {"&Help", kHelpMenu},
};
constexpr SMenuResource kMenus[] = {{IDR_MAINFRAME, kMenuBar}};

// The ids are those of the menu items, so one update handler sets the state of both. Preview is
// the exception: no menu or key here offers it.
constexpr SToolBarButtonResource kButtons[] = {
    {ID_VIDEO_ADD_FILES, "Add Files"}, {ID_VIDEO_ADD_FOLDER, "Add Folder"},
    {ID_VIDEO_ADD_DVD, "Add DVD"},     {ID_VIDEO_REMOVE, "Remove"},
    {ID_VIDEO_CLEAR, "Clear"},         {},
    {ID_VIDEO_PLAY, "Play"},           {ID_VIDEO_PREVIEW, "Preview"},
    {ID_VIDEO_CONVERT, "Convert"},     {ID_VIDEO_PAUSE, "Pause"},
    {ID_VIDEO_STOP, "Stop"},
};
constexpr SToolBarResource kToolBars[] = {{IDR_TOOLBAR, 80, 15, kButtons}};

// Several commands have two keys, such as Ctrl+C and Ctrl+Insert for Copy. With FVIRTKEY the
// middle value is a virtual key code, which for a letter equals its capital, so 'C' must not be
// written in lower case.
constexpr SAccelResource kKeys[] = {
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
    // The keys the menus show (Delete is the list's own).
    {FVIRTKEY | FCONTROL, 'K', ID_EDIT_CLEAR},
    {FVIRTKEY | FCONTROL, 'A', ID_EDIT_SELECT_ALL},
    {FVIRTKEY | FCONTROL, 'Y', ID_EDIT_REDO},
    {FVIRTKEY, VK_F5, ID_VIDEO_CONVERT},
    {FVIRTKEY | FSHIFT, VK_F5, ID_VIDEO_STOP},
    {FVIRTKEY | FCONTROL, VK_F5, ID_VIDEO_PAUSE},
    {FVIRTKEY, VK_F1, ID_HELP_FINDER},
};
constexpr SAccelTableResource kAccelerators[] = {{IDR_MAINFRAME, kKeys}};

// As in MFC, a command's string is its status bar help, and what follows a line break is its tool
// tip. An indicator's string also serves as the sample that gives its pane its width, so the
// progress text is written with the most digits expected.
constexpr SStringResource kStrings[] = {
    {IDR_MAINFRAME, "Plonder"},
    {AFX_IDS_APP_TITLE, "Plonder"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_VIDEO_REMOVE_COMPLETED, "Remove converted items"},
    {ID_HELP_DOWNLOAD_CODECS,
     "Download additional supports for additional file types, encoders and decoders"},
    {ID_FILE_PROPERTIES, "Properties of the selected item"},
    {ID_VIDEO_ADD_FILES, "Add media files"},
    {ID_VIDEO_REMOVE, "Remove selected items"},
    {ID_VIDEO_CLEAR, "Clear conversion list"},
    {ID_HELP_WEBSITE, "Open the Quorvane website"},
    {ID_VIDEO_CONVERT, "Start conversion"},
    {ID_VIDEO_CONVERT_AGAIN,
     "Convert the selected files again with the settings as they are; the files written are kept"},
    {ID_VIDEO_STOP, "Stop the conversion; the files being written are not kept\nStop"},
    {ID_VIDEO_STOP_FILE, "Stop converting the selected files; the others go on"},
    {ID_VIDEO_STOP_AFTER, "Let the files converting now finish, then stop"},
    {ID_VIDEO_PAUSE, "Pause the whole list, or go on where it was; nothing is lost\nPause"},
    {IDS_ABOUT_TEXT, "Quorvane Plonder converts video files for portable players."},
    {ID_VIDEO_PLAY, "Play selected item"},
    {ID_ADVANCED_VIDEO_DECODERS, "Decoders for video compression formats"},
    {ID_ADVANCED_AUDIO_DECODERS, "Decoders for audio compression formats"},
    {ID_ADVANCED_FILE_PARSERS, "File parsers for different formats"},
    {ID_INDICATOR_PROGRESS, "0000 of 0000 \xC2\xB7 100 % \xC2\xB7 00:00 left"},
    {ID_INDICATOR_FILE_NAME, "File Name"},
    {ID_INDICATOR_FILE_TYPE, "Type: ###########"},
    {ID_INDICATOR_VIDEO_TRACK, "Video Track: # of #"},
    {ID_INDICATOR_AUDIO_TRACK, "Audio Track: # of #"},
    {ID_VIDEO_ADD_DVD, "Add DVD cells"},
    {ID_VIDEO_ADD_FOLDER, "Add all media files in a folder"},
    {ID_FILE_OPTIONS, "Program options"},
    {IDS_DOWNLOAD_ADDITIONAL_CODECS, "Download additional codecs for different file types."},
    {ID_FILE_OPEN, "Load conversion list"},
    {ID_FILE_SAVE, "Save conversion list"},
    {ID_APP_EXIT, "Exit the program"},
    {ID_HELP_FINDER, "Open help file"},
};

// Dialog units, in the dialog's font.
constexpr SDialogControlResource kMainPanelControls[] = {
    {EControlKind::ListView, IDC_CONVERSION_LIST, "",
     WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
     475, 240},
    {EControlKind::Static, IDC_SETTING, "Setting", WS_VISIBLE, 0, 241, 475, 34},
    {EControlKind::Static, IDC_VIDEO_WINDOW, "Video Window", 0, 291, 236, 47, 8},
};
// WS_CHILD makes the panel part of the frame. Sizes scale with the font, so another font moves
// every control. The video window has no WS_VISIBLE and starts at 291, below the panel's height of
// 275. The list has LVS_OWNERDATA: it stores no rows and asks its owner for their text.
constexpr SDialogResource kDialogs[] = {
    {IDD_MAINPANEL, nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, "MS Sans Serif", 8, 0, 0, 476, 275,
     kMainPanelControls},
};

// The menu, the keys, the title and the icon share IDR_MAINFRAME, as in MFC, where a frame loads
// them all by one id.
constexpr SIconResource kIcons[] = {{IDR_MAINFRAME, EStockIcon::Video}};

// Designated initializers must follow the order in which SResourceSet declares its fields.
constexpr SResourceSet kResources{.menus = kMenus,
                                  .toolbars = kToolBars,
                                  .accelerators = kAccelerators,
                                  .strings = kStrings,
                                  .dialogs = kDialogs,
                                  .icons = kIcons};

// Panes stand from left to right in this order. ID_SEPARATOR is the pane for messages. The panel
// finds the progress pane by id through CommandToIndex, so it may be moved here without a change
// there.
constexpr SStatusPaneResource kStatusPanes[] = {
    {ID_SEPARATOR, SBPS_STRETCH},
    {ID_INDICATOR_PROGRESS},
    {ID_INDICATOR_FILE_NAME, SBPS_STRETCH},
    {ID_INDICATOR_FILE_TYPE},
    {ID_INDICATOR_VIDEO_TRACK},
    {ID_INDICATOR_AUDIO_TRACK},
};

}  // namespace

const SResourceSet& PlonderResources() { return kResources; }

// The span takes its length from the array, so a pane added above reaches the caller with no other
// change.
std::span<const SStatusPaneResource> PlonderStatusPanes() { return kStatusPanes; }
