#pragma once
// The converter's resources: the ids of its window, panel, controls and commands, and the
// tables behind them (Resources.cpp). Add them once at start-up:
//   AfxAddResources(&PlonderResources());
// The frame then loads from IDR_MAINFRAME (caption, menu, accelerators, icon), the toolbar
// from IDR_TOOLBAR, the main panel from dialog template IDD_MAINPANEL, and the status bar
// takes PlonderStatusPanes().

#include <span>

#include "mfc/Resources.h"
#include "mfc/StandardIds.h"

inline constexpr UINT IDR_MAINFRAME = 128;  // menu, accelerators, title and icon
inline constexpr UINT IDD_MAINPANEL = 131;
inline constexpr UINT IDR_TOOLBAR = 132;

// Controls of the main panel.
inline constexpr UINT IDC_CONVERSION_LIST = 1000;
inline constexpr UINT IDC_SETTING = 1003;  // placeholder for the settings container
inline constexpr UINT IDC_VIDEO_WINDOW = 1011;

// Commands of the program's own.
inline constexpr UINT ID_VIDEO_REMOVE_COMPLETED = 32771;
inline constexpr UINT ID_HELP_DOWNLOAD_CODECS = 32772;
inline constexpr UINT ID_FILE_PROPERTIES = 32778;
inline constexpr UINT ID_VIDEO_ADD_FILES = 32779;
inline constexpr UINT ID_VIDEO_REMOVE = 32780;
inline constexpr UINT ID_VIDEO_CLEAR = 32781;
inline constexpr UINT ID_HELP_WEBSITE = 32783;
inline constexpr UINT ID_VIDEO_CONVERT = 32785;
inline constexpr UINT ID_VIDEO_PLAY = 32786;
inline constexpr UINT ID_VIDEO_PREVIEW = 32787;
inline constexpr UINT ID_ADVANCED_VIDEO_DECODERS = 32789;
inline constexpr UINT ID_ADVANCED_AUDIO_DECODERS = 32790;
inline constexpr UINT ID_ADVANCED_FILE_PARSERS = 32791;
inline constexpr UINT ID_VIDEO_ADD_DVD = 32797;
inline constexpr UINT ID_HELP_AUTO_UPDATE = 32798;
inline constexpr UINT ID_VIDEO_ADD_FOLDER = 32799;
inline constexpr UINT ID_FILE_OPTIONS = 32808;
inline constexpr UINT IDS_DOWNLOAD_ADDITIONAL_CODECS = 32809;  // a prompt only
inline constexpr UINT ID_VIDEO_STOP = 32810;                   // stops the conversion
inline constexpr UINT ID_VIDEO_CONVERT_AGAIN = 32811;  // the selected completed files, again
inline constexpr UINT ID_VIDEO_STOP_FILE = 32812;      // stops the selected files only
inline constexpr UINT ID_VIDEO_STOP_AFTER = 32813;     // the files converting finish, no more
inline constexpr UINT ID_VIDEO_PAUSE = 32814;          // pauses the whole list, and resumes it
inline constexpr UINT IDS_ABOUT_TEXT = 129;            // the About box's text

// Status-bar indicators: the whole list's progress while it converts, and the selected item's
// file name, type, video and audio track.
inline constexpr UINT ID_INDICATOR_PROGRESS = 32800;
inline constexpr UINT ID_INDICATOR_FILE_NAME = 32793;
inline constexpr UINT ID_INDICATOR_FILE_TYPE = 32794;
inline constexpr UINT ID_INDICATOR_VIDEO_TRACK = 32795;
inline constexpr UINT ID_INDICATOR_AUDIO_TRACK = 32796;

// The program's version: --version and About say it.
inline constexpr char kPlonderVersion[] = "1.0";

const SResourceSet& PlonderResources();
// The panes: the window's messages and the file name stretching, the list's progress, the
// selected item's type and tracks.
std::span<const SStatusPaneResource> PlonderStatusPanes();
