/*
 * Maps the class library's control classes onto Qt widgets. Each Create adds WS_CHILD and goes
 * through CWnd::Create, with the class's CreateWidget supplying the widget; where a control
 * reports to its parent, OnAttached connects the Qt signal that becomes the notification. The
 * other methods keep nothing in the object: they look up the widget at each call and, when it is
 * missing or of another class, do nothing or answer a neutral value such as 0 or CB_ERR.
 */
#include "mfc/Controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>

#include "ControlWidgets.h"
#include "WndEvents.h"

namespace {

template <typename T>
T* As(const CWnd* wnd) {
  return qobject_cast<T*>(wnd->GetWidget());
}

}  // namespace

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Static", text, style | WS_CHILD, rect, parent, id);
}

QWidget* CStatic::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::Static, cs.style, mfcimpl::ToQt(cs.lpszName),
                                    parent);
}

BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Button", text, style | WS_CHILD, rect, parent, id);
}

// The style picks the Qt class, so a CButton can stand on a group box, which is no
// QAbstractButton.
QWidget* CButton::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::Button, cs.style, mfcimpl::ToQt(cs.lpszName),
                                    parent);
}

void CButton::OnAttached() {
  auto* button = As<QAbstractButton>(this);
  if (button == nullptr) return;  // a group box tells nothing
  if ((GetStyle() & BS_TYPEMASK) == BS_CHECKBOX || (GetStyle() & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    button->setCheckable(true);
  }
  CWndEvents* events = GetEvents();
  // The lambda asks events for the object when the click comes instead of capturing this. clicked
  // is not emitted by setChecked, so SetCheck tells the parent nothing.
  QObject::connect(button, &QAbstractButton::clicked, events, [events] {
    if (auto* self = static_cast<CButton*>(events->Wnd())) self->NotifyParent(BN_CLICKED);
  });
}

int CButton::GetCheck() const {
  auto* button = As<QAbstractButton>(this);
  return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
  if (auto* button = As<QAbstractButton>(this)) {
    // Qt ignores setChecked on a button that is not checkable, so this must come first; a plain
    // push button stays a toggle afterwards.
    button->setCheckable(true);
    button->setChecked(check == BST_CHECKED);
  }
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Edit", nullptr, style | WS_CHILD, rect, parent, id);
}

QWidget* CEdit::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::Edit, cs.style, QString(), parent);
}

void CEdit::OnAttached() {
  CWndEvents* events = GetEvents();
  // textChanged also reports changes made by code, so an EN_CHANGE handler that writes to the edit
  // can be entered again.
  const auto changed = [events] {
    if (auto* self = static_cast<CEdit*>(events->Wnd())) self->NotifyParent(EN_CHANGE);
  };
  if (auto* line = As<QLineEdit>(this)) {
    QObject::connect(line, &QLineEdit::textChanged, events, changed);
  } else if (auto* plain = As<QPlainTextEdit>(this)) {
    QObject::connect(plain, &QPlainTextEdit::textChanged, events, changed);
  }
}

void CEdit::SetReadOnly(BOOL readOnly) {
  if (auto* line = As<QLineEdit>(this)) line->setReadOnly(readOnly != FALSE);
  if (auto* plain = As<QPlainTextEdit>(this)) plain->setReadOnly(readOnly != FALSE);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create("ComboBox", nullptr, style | WS_CHILD, rect, parent, id)) return FALSE;
  // The height of rect includes the dropped list, so the box is placed here once it exists: one
  // line tall, with the rest turned into a number of visible items.
  mfcimpl::PlaceControl(GetWidget(), CRect(rect));
  return TRUE;
}

QWidget* CComboBox::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::ComboBox, cs.style, QString(), parent);
}

void CComboBox::OnAttached() {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr) return;
  CWndEvents* events = GetEvents();
  // activated: only the user's choices, as CBN_SELCHANGE.
  QObject::connect(combo, &QComboBox::activated, events, [events] {
    if (auto* self = static_cast<CComboBox*>(events->Wnd())) self->NotifyParent(CBN_SELCHANGE);
  });
}

int CComboBox::AddString(LPCSTR text) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr) return CB_ERR;
  combo->addItem(mfcimpl::ToQt(text));
  return combo->count() - 1;
}

int CComboBox::InsertString(int index, LPCSTR text) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index > combo->count()) return CB_ERR;
  // With 3 items, -1 and 3 both append at index 3, while 4 is refused above.
  if (index < 0) index = combo->count();
  combo->insertItem(index, mfcimpl::ToQt(text));
  return index;
}

int CComboBox::DeleteString(int index) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index < 0 || index >= combo->count()) return CB_ERR;
  combo->removeItem(index);
  return combo->count();
}

void CComboBox::ResetContent() {
  if (auto* combo = As<QComboBox>(this)) combo->clear();
}

int CComboBox::GetCount() const {
  auto* combo = As<QComboBox>(this);
  return combo != nullptr ? combo->count() : 0;
}

int CComboBox::GetCurSel() const {
  auto* combo = As<QComboBox>(this);
  return combo != nullptr && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index >= combo->count()) return CB_ERR;
  combo->setCurrentIndex(index < 0 ? -1 : index);
  // Clearing the selection answers CB_ERR although it worked, so with a negative index that answer
  // is no sign of failure.
  return index < 0 ? CB_ERR : index;
}

std::string CComboBox::GetLBText(int index) const {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index < 0 || index >= combo->count()) return "";
  return mfcimpl::FromQt(combo->itemText(index));
}

int CComboBox::FindStringExact(int startAfter, LPCSTR text) const {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr) return CB_ERR;
  const QString wanted = mfcimpl::ToQt(text);
  // The search begins after startAfter and ends at the last item without wrapping: -1 or less
  // covers the whole list, 2 begins at index 3.
  for (int i = std::max(startAfter + 1, 0); i < combo->count(); ++i) {
    if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return CB_ERR;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index < 0 || index >= combo->count()) return CB_ERR;
  combo->setItemData(index, QVariant::fromValue<qulonglong>(data));
  return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
  auto* combo = As<QComboBox>(this);
  if (combo == nullptr || index < 0 || index >= combo->count()) return 0;
  // An item that was never given data yields an invalid variant, read as 0, the same as a stored
  // 0.
  return static_cast<DWORD_PTR>(combo->itemData(index).toULongLong());
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Slider", nullptr, style | WS_CHILD, rect, parent, id);
}

QWidget* CSliderCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::Slider, cs.style, QString(), parent);
}

void CSliderCtrl::OnAttached() {
  auto* slider = As<QSlider>(this);
  if (slider == nullptr) return;
  CWndEvents* events = GetEvents();
  // actionTriggered: the user moved it, not SetPos.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, events, [events] {
    if (auto* self = static_cast<CSliderCtrl*>(events->Wnd())) {
      self->NotifyParent(TRBN_THUMBPOSCHANGING);
    }
  });
}

// The unnamed argument has no effect; Qt repaints by itself. A current value outside the new range
// is moved to its nearest end.
void CSliderCtrl::SetRange(int minimum, int maximum, BOOL) {
  if (auto* slider = As<QSlider>(this)) slider->setRange(minimum, maximum);
}

int CSliderCtrl::GetRangeMin() const {
  auto* slider = As<QSlider>(this);
  return slider != nullptr ? slider->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
  auto* slider = As<QSlider>(this);
  return slider != nullptr ? slider->maximum() : 0;
}

void CSliderCtrl::SetPos(int position) {
  // Qt limits the value to the range, so SetRange comes first: in Qt's default range of 0 to 99,
  // 150 would end as 99.
  if (auto* slider = As<QSlider>(this)) slider->setValue(position);
}

int CSliderCtrl::GetPos() const {
  auto* slider = As<QSlider>(this);
  // sliderPosition, not value: while actionTriggered is being handled Qt has moved the position
  // but not yet the value, so a TRBN_THUMBPOSCHANGING handler would read the old one.
  return slider != nullptr ? slider->sliderPosition() : 0;
}

void CSliderCtrl::SetTicFreq(int frequency) {
  if (auto* slider = As<QSlider>(this)) {
    // Qt draws no ticks by default, so an interval alone would show nothing.
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(frequency);
  }
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Progress", nullptr, style | WS_CHILD, rect, parent, id);
}

QWidget* CProgressCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::Progress, cs.style, QString(), parent);
}

void CProgressCtrl::SetRange32(int lower, int upper) {
  if (auto* bar = As<QProgressBar>(this)) bar->setRange(lower, upper);
}

int CProgressCtrl::SetPos(int position) {
  auto* bar = As<QProgressBar>(this);
  if (bar == nullptr) return 0;
  const int previous = bar->value();
  // Qt ignores a value outside the range, where a slider would limit it: in 0 to 100, 150 leaves
  // the bar unchanged. The old value is read first because this call replaces it.
  bar->setValue(position);
  return previous;
}

int CProgressCtrl::GetPos() const {
  auto* bar = As<QProgressBar>(this);
  return bar != nullptr ? bar->value() : 0;
}
