#pragma once
// The whole Win32 stand-in.

#include "win32/Files.h"
#include "win32/Gdi.h"
#include "win32/Guid.h"
#include "win32/Handle.h"
#include "win32/LastError.h"
#include "win32/Library.h"
#include "win32/Profile.h"
#include "win32/ShellFolders.h"
#include "win32/Sync.h"
#include "win32/Text.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"
