#pragma once
// The absolute, resolved path of the module that contains this code, as registration stores
// it whatever path the module was loaded by.

#include "win32/WinTypes.h"

// ERROR_SUCCESS with the path in `path`, else the system error (ERROR_FILENAME_EXCED_RANGE for
// a path that does not fit; it is never cut).
DWORD GetModulePath(char (&path)[MAX_PATH]);
