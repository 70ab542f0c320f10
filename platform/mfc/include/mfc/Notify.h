#pragma once
// A desktop notification: a short note the desktop shows outside the program's windows (the
// freedesktop notification service on the session bus), for news a person should not miss while
// working in another program.

#include <functional>
#include <string>

#include "win32/WinTypes.h"

// Sends the note and returns at once; FALSE when the desktop has no notification service.
BOOL AfxNotify(const std::string& title, const std::string& text);

// In place of the desktop's service (tests); an empty function puts it back.
using AfxNotifier = std::function<bool(const std::string& title, const std::string& text)>;
void AfxSetNotifier(AfxNotifier notifier);
