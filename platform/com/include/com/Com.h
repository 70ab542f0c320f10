#pragma once
// COM initialisation, counted per thread: the first CoInitialize(Ex) of a thread answers
// S_OK, later ones S_FALSE (and RPC_E_CHANGED_MODE for a different apartment model); each
// successful call is balanced by one CoUninitialize.

#include "com/ComMemory.h"
#include "com/Unknown.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Whether the calling thread has initialised COM (for activation calls that require it).
bool CoIsInitializedOnThread();
