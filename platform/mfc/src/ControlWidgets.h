#pragma once
// Inside the library: the widget behind each kind of control, and dialog units.

#include <QFont>
#include <QWidget>
#include <memory>

#include "mfc/Resources.h"
#include "mfc/Types.h"
#include "mfc/Wnd.h"

namespace mfcimpl {

// The widget of a control kind with its style bits and text, hidden unless WS_VISIBLE.
QWidget* MakeControlWidget(EControlKind kind, DWORD style, const QString& text, QWidget* parent);
// The object that stands for a template's control until another binds it.
std::unique_ptr<CWnd> MakeControlObject(EControlKind kind);
// Puts a control's widget at `place` (its parent's pixels). A combo box's height is that of its
// list dropped down, as in a template or Create: the box itself is one line tall, and its list
// shows as many items as the rest of that height holds.
void PlaceControl(QWidget* widget, const CRect& place);
// The list view's widget (ListCtrl.cpp).
QWidget* MakeListViewWidget(DWORD style, QWidget* parent);

// A template's font: the shell font names stand for the desktop's general font.
QFont DialogFont(const char* name, int pointSize);
// Average character width and height of font, in pixels, as dialog units count them.
CSize DialogBaseUnits(const QFont& font);
// Dialog units to pixels: each edge on its own, rounded to the nearest pixel.
CRect MapDialogUnits(const CRect& units, CSize base);

}  // namespace mfcimpl
