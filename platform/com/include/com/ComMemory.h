#pragma once
// Task memory: what one side allocates and the other frees across COM calls.

#include "win32/WinTypes.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID p);
