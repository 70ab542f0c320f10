/*
 * Turns a control kind and its Windows style bits into a Qt widget, and dialog template
 * measurements into pixels. MakeControlWidget builds the widget and MakeControlObject the matching
 * CWnd object that can be bound to it. Measurements pass from DialogFont through DialogBaseUnits
 * to MapDialogUnits, whose rectangles suit PlaceControl. Nothing is kept between calls.
 */
#include "ControlWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mfc/Controls.h"
#include "mfc/ListCtrl.h"

namespace {

// The type is a number, not flags, so it is compared whole: BS_AUTOCHECKBOX (3) holds the bits of
// both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2). Types without a case become push buttons.
QWidget* MakeButton(DWORD style, const QString& text, QWidget* parent) {
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      return new QCheckBox(text, parent);
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return new QRadioButton(text, parent);
    case BS_GROUPBOX:
      return new QGroupBox(text, parent);
    default: {
      auto* button = new QPushButton(text, parent);
      button->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      // Qt makes push buttons in a dialog auto-default; the focused one would then take Enter from
      // the BS_DEFPUSHBUTTON button.
      button->setAutoDefault(false);
      return button;
    }
  }
}

QWidget* MakeStatic(DWORD style, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // A static's text starts at its top edge and wraps, as on Windows.
  Qt::Alignment horizontal = Qt::AlignLeft;
  if ((style & 0x3) == SS_CENTER) horizontal = Qt::AlignHCenter;
  if ((style & 0x3) == SS_RIGHT) horizontal = Qt::AlignRight;
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setWordWrap(true);
  if ((style & WS_BORDER) != 0) label->setFrameShape(QFrame::Box);
  return label;
}

QWidget* MakeEdit(DWORD style, const QString& text, QWidget* parent) {
  if ((style & ES_MULTILINE) != 0) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setReadOnly((style & ES_READONLY) != 0);
    return edit;
  }
  auto* edit = new QLineEdit(text, parent);
  edit->setReadOnly((style & ES_READONLY) != 0);
  if ((style & ES_PASSWORD) != 0) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

QWidget* mfcimpl::MakeControlWidget(EControlKind kind, DWORD style, const QString& text,
                                    QWidget* parent) {
  QWidget* widget = nullptr;
  switch (kind) {
    case EControlKind::Static:
      widget = MakeStatic(style, text, parent);
      widget->setFocusPolicy(Qt::NoFocus);
      break;
    case EControlKind::Button:
      widget = MakeButton(style, text, parent);
      break;
    case EControlKind::Edit:
      widget = MakeEdit(style, text, parent);
      break;
    case EControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      // CBS_DROPDOWNLIST (3) includes the bit of CBS_DROPDOWN (2), so testing that bit alone would
      // make fixed lists editable.
      combo->setEditable((style & 0x3) == CBS_DROPDOWN);
      widget = combo;
      break;
    }
    case EControlKind::ListView:
      widget = MakeListViewWidget(style, parent);
      break;
    case EControlKind::Slider:
      widget = new QSlider(Qt::Horizontal, parent);
      break;
    case EControlKind::Progress:
      widget = new QProgressBar(parent);
      break;
  }
  // Tab stops follow the template; a control without one still takes a click's focus.
  if (kind != EControlKind::Static && (style & WS_TABSTOP) == 0) {
    widget->setFocusPolicy(Qt::ClickFocus);
  }
  widget->setEnabled((style & WS_DISABLED) == 0);
  // Hiding has to be explicit: Qt shows a child along with its parent unless the child itself was
  // hidden.
  widget->setVisible((style & WS_VISIBLE) != 0);
  return widget;
}

std::unique_ptr<CWnd> mfcimpl::MakeControlObject(EControlKind kind) {
  switch (kind) {
    case EControlKind::Static:
      return std::make_unique<CStatic>();
    case EControlKind::Button:
      return std::make_unique<CButton>();
    case EControlKind::Edit:
      return std::make_unique<CEdit>();
    case EControlKind::ComboBox:
      return std::make_unique<CComboBox>();
    case EControlKind::ListView:
      return std::make_unique<CListCtrl>();
    case EControlKind::Slider:
      return std::make_unique<CSliderCtrl>();
    case EControlKind::Progress:
      return std::make_unique<CProgressCtrl>();
  }
  return std::make_unique<CWnd>();
}

void mfcimpl::PlaceControl(QWidget* widget, const CRect& place) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (combo == nullptr) {
    widget->setGeometry(place.left, place.top, place.Width(), place.Height());
    return;
  }
  const int line = combo->sizeHint().height();
  const int item = std::max(combo->fontMetrics().height(), 1);
  // A place 100 pixels high with a 24-pixel box and 15-pixel text leaves 76, so 5 items show. A
  // height no larger than the box still gives 1.
  combo->setMaxVisibleItems(std::max((place.Height() - line) / item, 1));
  combo->setGeometry(place.left, place.top, place.Width(), line);
}

QFont mfcimpl::DialogFont(const char* name, int pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Twelve characters are compared, so MS Shell Dlg 2 counts as a shell font too. A size of zero
  // or less keeps the desktop's.
  const bool shellFont = name == nullptr || *name == '\0' ||
                         std::strcmp(name, "MS Sans Serif") == 0 ||
                         std::strncmp(name, "MS Shell Dlg", 12) == 0;
  if (!shellFont) font.setFamily(QString::fromUtf8(name));
  if (pointSize > 0) font.setPointSize(pointSize);
  return font;
}

CSize mfcimpl::DialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average over 52 letters, rounded: 364 pixels give 14 per letter pair, then 15 / 2 = 7; 390
  // give 15, then 16 / 2 = 8.
  const int width =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return CSize((width / 26 + 1) / 2, metrics.height());
}

namespace {
// a × b ÷ c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = c / 2;
  // Integer division drops the fraction, so half the divisor is added with the product's sign: 6 /
  // 4 becomes 8 / 4 = 2, and -6 / 4 becomes -8 / 4 = -2. c must be positive.
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

// Four horizontal units span base.cx pixels and eight vertical ones base.cy. A shared edge stays
// shared, but equal widths may differ by a pixel: with base.cx 7, units 0 to 5 give 0 to 9, and 2
// to 7 give 4 to 12.
CRect mfcimpl::MapDialogUnits(const CRect& units, CSize base) {
  return CRect(MulDiv(units.left, base.cx, 4), MulDiv(units.top, base.cy, 8),
               MulDiv(units.right, base.cx, 4), MulDiv(units.bottom, base.cy, 8));
}
