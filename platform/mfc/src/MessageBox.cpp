/*
 * Shows a modal Qt message box and turns the clicked button into an ID result. Both entry points
 * go through ShowMessageBox, which reads type by its two lowest hex digits: MB_YESNO |
 * MB_ICONWARNING is 0x34, so 0x04 picks the buttons and 0x30 the icon. Higher bits are ignored.
 */
#include <QMessageBox>

#include "WndEvents.h"
#include "mfc/WinApp.h"

namespace {

struct SButton {
  QMessageBox::StandardButton button;
  int result;
};

constexpr SButton kButtons[] = {
    {QMessageBox::Ok, IDOK},       {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
    {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
    {QMessageBox::No, IDNO},
};

QMessageBox::StandardButtons ButtonsOf(UINT type) {
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
      return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
      return QMessageBox::Retry | QMessageBox::Cancel;
    // MB_OK lands here, and so does a button set not listed above, so the box has at least one
    // button.
    default:
      return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// 0 when no box can be shown.
int ShowMessageBox(CWnd* owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!AfxIsWinInit()) return 0;
  QMessageBox box(IconOf(type), mfcimpl::ToQt(caption != nullptr ? caption : AfxGetAppName()),
                  mfcimpl::ToQt(text), ButtonsOf(type), mfcimpl::ModalOwner(owner));
  {
    // The inner scope ends the loop object as soon as the box closes, before the result is worked
    // out.
    mfcimpl::StLoop loop;
    box.exec();
  }
  // With no clicked button this is NoButton, which matches no row of kButtons, so the fallback
  // after the loop decides.
  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const SButton& button : kButtons) {
    if (button.button == clicked) return button.result;
  }
  // Escape on a box without Cancel: its only or its "no" answer.
  return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}

}  // namespace

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ShowMessageBox(this, text, caption, type);
}

int AfxMessageBox(LPCSTR text, UINT type) { return ShowMessageBox(nullptr, text, nullptr, type); }
