#pragma once
// Private-profile (INI) reading with Windows' semantics: sections and keys are compared
// without case, spaces around keys and values are trimmed, one pair of surrounding quotes is
// stripped from a value, lines starting with ';' are ignored, the first match wins, the
// value is cut to the buffer, and the default is used when the file, section or key is missing.
//
// Answers the number of characters copied, without the terminating zero. A null section
// lists the section names, a null key the section's keys (each zero-terminated, the list
// ended by a second zero).

#include "win32/LastError.h"
#include "win32/WinTypes.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                               DWORD size, LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
