#pragma once
// Control ids inside the settings panels.

#include "win32/WinTypes.h"

inline constexpr UINT IDC_DEVICE = 2101;         // device type panel: the device
inline constexpr UINT IDC_QUALITY = 2102;        // device quality panel: low, normal, high
inline constexpr UINT IDC_OUTPUT_FOLDER = 2103;  // save-folder panel: the folder (read only)
inline constexpr UINT IDC_BROWSE_FOLDER = 2104;  // ... Browse...
inline constexpr UINT IDC_OPEN_FOLDER = 2105;    // ... Open
inline constexpr UINT IDC_SYNC = 2106;           // sync option panel: where finished files go
inline constexpr UINT IDC_ARTIST = 2107;         // music option panel: tags of every output
inline constexpr UINT IDC_ALBUM = 2108;
inline constexpr UINT IDC_GENRE = 2109;
inline constexpr UINT IDC_VIDEO_CODEC = 2110;   // encoder choice panel: the picture codec
inline constexpr UINT IDC_AUDIO_FORMAT = 2111;  // ... the sound format
inline constexpr UINT IDC_KEY_FRAMES = 2112;    // ... frames from one key frame to the next
