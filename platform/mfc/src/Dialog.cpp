/*
 * Builds dialog boxes and child panels from dialog templates, and moves values between their
 * controls and variables. Create and DoModal both go through Build, which makes the widget, scales
 * template units to pixels and attaches an object per control; OnInitDialog runs after that, so it
 * finds the controls in place. Closing runs through OnOK or OnCancel to EndDialog, which stores
 * the result that DoModal returns. The DDX functions serve DoDataExchange, in the direction
 * UpdateData chose, and report failure through m_bFail.
 */
#include "mfc/Dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <functional>

#include "ControlWidgets.h"
#include "WndEvents.h"
#include "mfc/Controls.h"
#include "mfc/WinApp.h"

namespace {

// A dialog box whose Escape and result go through the CDialog.
class CDialogWidget : public QDialog {
 public:
  CDialogWidget(QWidget* parent, std::function<void()> cancel)
      : QDialog(parent), m_cancel(std::move(cancel)) {}
  // Escape only asks: the box stays open unless the callback leads to EndDialog.
  void reject() override { m_cancel(); }
  // Calls done directly, as going through reject would lead back to the callback.
  void Finish(int result) { QDialog::done(result); }
  void SetPreferredSize(QSize size) { m_preferred = size; }
  QSize sizeHint() const override {
    return m_preferred.isValid() ? m_preferred : QDialog::sizeHint();
  }

 private:
  std::function<void()> m_cancel;
  QSize m_preferred;
};

}  // namespace

struct CDialog::SDialog {
  UINT templateId;
  CWnd* parent;
  CSize baseUnits{4, 8};
  bool modal = false;
  // Cleared by Build and set by EndDialog, so DoModal can tell that OnInitDialog already ended the
  // dialog.
  bool ended = false;
  int result = IDCANCEL;
};

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_dialog(std::make_unique<SDialog>(SDialog{templateId, parent})) {
  MapCommand(IDOK, [this] { OnOK(); });
  MapCommand(IDCANCEL, [this] { OnCancel(); });
}

CDialog::~CDialog() = default;

bool CDialog::Build(UINT templateId, CWnd* parent, bool modal) {
  const SDialogResource* resource = AfxFindDialog(templateId);
  if (resource == nullptr || !AfxIsWinInit() || GetSafeHwnd() != nullptr) return false;
  m_dialog->templateId = templateId;
  m_dialog->parent = parent;
  m_dialog->modal = modal;
  m_dialog->ended = false;
  // A modal run ignores WS_CHILD: DoModal relies on getting a CDialogWidget, to which it casts
  // without a check.
  const bool panel = !modal && (resource->style & WS_CHILD) != 0;
  QWidget* parentWidget = parent != nullptr ? parent->GetWidget() : nullptr;
  if (modal && parentWidget == nullptr) parentWidget = mfcimpl::ModalOwner(nullptr);
  if (panel && parentWidget == nullptr) return false;

  const QFont font = mfcimpl::DialogFont(resource->fontName, resource->pointSize);
  // Has to come before any rectangle is mapped, since the frame and the controls scale with these
  // units.
  m_dialog->baseUnits = mfcimpl::DialogBaseUnits(font);
  const CRect frame = mfcimpl::MapDialogUnits(
      CRect(resource->x, resource->y, resource->x + resource->cx, resource->y + resource->cy),
      m_dialog->baseUnits);
  QWidget* widget;
  if (panel) {
    auto* plain = new CPlainWidget(parentWidget, Qt::Widget);
    plain->SetPreferredSize(QSize(frame.Width(), frame.Height()));
    widget = plain;
    widget->setGeometry(frame.left, frame.top, frame.Width(), frame.Height());
    // Qt shows children together with their parent unless they were hidden explicitly.
    if ((resource->style & WS_VISIBLE) == 0) widget->hide();
  } else {
    auto* box = new CDialogWidget(parentWidget, [this] { OnCancel(); });
    box->SetPreferredSize(QSize(frame.Width(), frame.Height()));
    box->setWindowTitle(mfcimpl::ToQt(resource->caption));
    box->resize(frame.Width(), frame.Height());
    widget = box;
  }
  widget->setFont(font);
  AttachWidget(widget, GetDlgCtrlID(), resource->style, true);

  for (const SDialogControlResource& control : resource->controls) {
    QWidget* shown = mfcimpl::MakeControlWidget(control.kind, control.style,
                                                mfcimpl::ToQt(control.text), widget);
    const CRect place = mfcimpl::MapDialogUnits(
        CRect(control.x, control.y, control.x + control.cx, control.y + control.cy),
        m_dialog->baseUnits);
    mfcimpl::PlaceControl(shown, place);
    std::unique_ptr<CWnd> object = mfcimpl::MakeControlObject(control.kind);
    object->AttachWidget(shown, control.id, control.style, false);
    // Hands the object over to the dialog; it is empty afterwards, so attaching comes first.
    AdoptControl(std::move(object));
  }
  return true;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (!Build(templateId, parent, false)) return FALSE;
  const SDialogResource* resource = AfxFindDialog(templateId);
  // Runs before the window is shown, so the controls already hold their values when it appears.
  if (OnInitDialog()) SetFocus();
  if ((resource->style & WS_VISIBLE) != 0) ShowWindow(SW_SHOW);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!Build(m_dialog->templateId, m_dialog->parent, true)) return -1;
  auto* box = static_cast<CDialogWidget*>(GetWidget());
  box->setModal(true);
  if (OnInitDialog()) SetFocus();
  // Finish has no exec to stop when OnInitDialog ends the dialog; starting exec now would wait for
  // a second close.
  if (!m_dialog->ended) {
    mfcimpl::StLoop loop;
    box->exec();
  }
  const int result = m_dialog->result;
  DestroyWindow();
  return result;
}

// The result is stored even without a widget. A modal box leaves exec, while a modeless one is
// hidden and its window stays.
void CDialog::EndDialog(int result) {
  m_dialog->result = result;
  m_dialog->ended = true;
  QWidget* widget = GetWidget();
  if (widget == nullptr) return;
  if (m_dialog->modal) {
    static_cast<CDialogWidget*>(widget)->Finish(result);
  } else {
    widget->hide();
  }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return dx.m_bFail ? FALSE : TRUE;
}

void CDialog::MapDialogRect(RECT* rect) const {
  *rect = mfcimpl::MapDialogUnits(CRect(*rect), m_dialog->baseUnits);
}

CSize CDialog::GetDialogBaseUnits() const { return m_dialog->baseUnits; }

UINT CDialog::GetTemplateId() const { return m_dialog->templateId; }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  // A failed exchange leaves the dialog open for the user to correct.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnClose() { OnCancel(); }

void DDX_Control(CDataExchange* dx, UINT id, CWnd& control) {
  // UpdateData runs many times, but the control is bound just once; later exchanges find its
  // window and leave.
  if (control.GetSafeHwnd() != nullptr) return;
  if (!control.SubclassDlgItem(id, dx->m_pDlgWnd)) dx->m_bFail = TRUE;
}

void DDX_Text(CDataExchange* dx, UINT id, std::string& value) {
  CWnd* control = dx->m_pDlgWnd->GetDlgItem(id);
  if (control == nullptr) {
    dx->m_bFail = TRUE;
  } else if (dx->m_bSaveAndValidate) {
    value = control->GetWindowText();
  } else {
    control->SetWindowText(value.c_str());
  }
}

void DDX_Check(CDataExchange* dx, UINT id, int& value) {
  // The cast gives null for a missing control and for one of another class, so one test covers
  // both.
  auto* button = dynamic_cast<CButton*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (button == nullptr) {
    dx->m_bFail = TRUE;
  } else if (dx->m_bSaveAndValidate) {
    value = button->GetCheck();
  } else {
    button->SetCheck(value);
  }
}

void DDX_CBIndex(CDataExchange* dx, UINT id, int& value) {
  auto* combo = dynamic_cast<CComboBox*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (combo == nullptr) {
    dx->m_bFail = TRUE;
  } else if (dx->m_bSaveAndValidate) {
    value = combo->GetCurSel();
  } else {
    combo->SetCurSel(value);
  }
}
