#pragma once
// Shell folders mapped onto the XDG conventions:
//   CSIDL_COMMON_APPDATA  first folder of $XDG_CONFIG_DIRS (default /etc/xdg)
//   CSIDL_APPDATA         $XDG_CONFIG_HOME (default ~/.config)
//   CSIDL_MYMUSIC         XDG_MUSIC_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/Music)
//   CSIDL_MYVIDEO         XDG_VIDEOS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/Videos)
// The path is written without a trailing separator into MAX_PATH bytes; one that does not
// fit is refused (HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)), never cut.
// CSIDL_FLAG_CREATE creates the folder (and its parents) when missing; without it a missing
// folder still gives its path and S_OK.

#include "win32/LastError.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYMUSIC = 0x000D;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
