/*
 * Shows a block of text, plain or HTML, in a modal box with a Close button. The dialog template is
 * held here as constant data and registered by the constructor; OnInitDialog then fills the edit
 * control made from it, or covers that control with a rich-text view when HTML is asked for.
 * RunTextDialog wraps this in one blocking call.
 */
#include "uikit/TextDialog.h"

#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "mfc/Resources.h"
#include "mfc/Styles.h"

namespace {

constexpr UINT kTextDialog = 30400;
constexpr UINT kTextControl = 1001;

// Both controls end at x = 353 (7 + 346 and 303 + 50), which leaves the left margin of 7 on the
// right of the 360-wide dialog too.
constexpr SDialogControlResource kControls[] = {
    {EControlKind::Edit, kTextControl, "",
     WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 7, 7, 346, 226},
    {EControlKind::Button, IDOK, "Close", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 303, 239, 50,
     14},
};
constexpr SDialogResource kDialogs[] = {
    {kTextDialog, "", DS_MODALFRAME | DS_SETFONT, "MS Shell Dlg", 8, 0, 0, 360, 260, kControls}};
constexpr SResourceSet kResources{.dialogs = kDialogs};

}  // namespace

CTextDialog::CTextDialog(CWnd* owner, std::string title, std::string text, bool html)
    : CDialog(kTextDialog, owner),
      m_title(std::move(title)),
      m_text(std::move(text)),
      m_html(html) {
  AfxAddResources(&kResources);
}

BOOL CTextDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_title.c_str());
  CWnd* control = GetDlgItem(kTextControl);
  auto* edit = control != nullptr ? qobject_cast<QPlainTextEdit*>(control->GetWidget()) : nullptr;
  if (edit == nullptr) return TRUE;
  if (m_html) {
    // The dialog's widget is the parent, so Qt deletes the browser with it.
    auto* browser = new QTextBrowser(GetWidget());
    browser->setOpenExternalLinks(true);
    browser->setHtml(QString::fromStdString(m_text));
    browser->setGeometry(edit->geometry());
    browser->show();
    edit->hide();
  } else {
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPlainText(QString::fromStdString(m_text));
  }
  return TRUE;
}

void RunTextDialog(CWnd* owner, const char* title, const std::string& text, bool html) {
  CTextDialog dialog(owner, title != nullptr ? title : "", text, html);
  dialog.DoModal();
}
