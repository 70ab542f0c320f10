#pragma once
// Messages between the panels of a main window, broadcast with BroadcastMessage(code, p, q).

#include "win32/WinTypes.h"

// A list's selection changed; p: the list (its broadcaster).
inline constexpr LONG kSelectionChangedMessage = 0x00356672;
// A container's panels were arranged; p: a RECT (left, top, right, bottom) of the size the
// container needs, at the origin.
inline constexpr LONG kLayoutChangedMessage = 0x034DE9A6;
