// Dialogs from templates: dialog units in the dialog's font, the controls a template makes,
// binding a control to an object of one's own, data exchange and the modal loop.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "FixtureResources.h"
#include "GuiTest.h"
#include "mfc/Controls.h"
#include "mfc/Dialog.h"
#include "mfc/ListCtrl.h"

namespace {

using namespace fixture;

class DialogTest : public testing::Test {
 protected:
  void SetUp() override { AfxAddResources(&kResources); }
  void TearDown() override { AfxRemoveResources(&kResources); }
};

// Dialog units as defined: a quarter of the average width of the 52 letters, rounded, and an
// eighth of the font's height; each edge rounds to the nearest pixel.
CRect Expected(const QFont& font, const SDialogControlResource& control) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double x = (letters / 26 + 1) / 2 / 4.0;
  const double y = metrics.height() / 8.0;
  const auto round = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  return CRect(round(control.x * x), round(control.y * y), round((control.x + control.cx) * x),
               round((control.y + control.cy) * y));
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheDialogsFont) {
  struct SCase {
    UINT id;
    QFont font;
  };
  QFont shell = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  shell.setPointSize(8);
  QFont large("DejaVu Serif");
  large.setPointSize(16);
  for (const SCase& c : {SCase{kBox, shell}, SCase{kLargeBox, large}}) {
    CDialog dialog(c.id);
    ASSERT_TRUE(dialog.Create(c.id));
    const QFont used = dialog.GetWidget()->font();
    EXPECT_EQ(used.family(), c.font.family()) << c.id;
    EXPECT_EQ(used.pointSize(), c.font.pointSize()) << c.id;
    for (const SDialogControlResource& control : kControls) {
      CWnd* made = dialog.GetDlgItem(control.id);
      ASSERT_NE(made, nullptr) << control.id;
      CRect place;
      made->GetWindowRect(&place);
      dialog.ScreenToClient(&place);
      CRect expected = Expected(c.font, control);
      if (auto* combo = qobject_cast<QComboBox*>(made->GetWidget())) {
        // A combo box's height is its list's, dropped down: the box is one line.
        const int line = combo->sizeHint().height();
        ASSERT_LT(line, expected.Height()) << c.id;
        EXPECT_EQ(combo->maxVisibleItems(),
                  (expected.Height() - line) / combo->fontMetrics().height());
        expected.bottom = expected.top + line;
      }
      EXPECT_EQ(place, expected) << c.id << " control " << control.id;
    }
    CRect units(0, 0, 200, 140);
    dialog.MapDialogRect(&units);
    CRect client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.Size(), units.Size()) << c.id;
  }
  CDialog small(kBox);
  CDialog big(kLargeBox);
  ASSERT_TRUE(small.Create(kBox));
  ASSERT_TRUE(big.Create(kLargeBox));
  EXPECT_GT(big.GetDialogBaseUnits().cx, small.GetDialogBaseUnits().cx);
  EXPECT_GT(big.GetDialogBaseUnits().cy, small.GetDialogBaseUnits().cy);
}

TEST_F(DialogTest, ATemplateMakesEachKindOfControlWithItsStyle) {
  CWnd parent;
  ASSERT_TRUE(parent.Create(nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 800, 600), nullptr, 0));
  CDialog panel(kPanel);
  ASSERT_TRUE(panel.Create(kPanel, &parent));
  EXPECT_EQ(panel.GetParent(), &parent);
  EXPECT_EQ(panel.GetWidget()->parentWidget(), parent.GetWidget());
  EXPECT_FALSE(panel.GetWidget()->isWindow());

  EXPECT_NE(qobject_cast<QLabel*>(panel.GetDlgItem(10)->GetWidget()), nullptr);
  EXPECT_NE(qobject_cast<QLineEdit*>(panel.GetDlgItem(kName)->GetWidget()), nullptr);
  EXPECT_NE(qobject_cast<QCheckBox*>(panel.GetDlgItem(kLoud)->GetWidget()), nullptr);
  EXPECT_NE(qobject_cast<QComboBox*>(panel.GetDlgItem(kKind)->GetWidget()), nullptr);
  EXPECT_NE(qobject_cast<QTreeView*>(panel.GetDlgItem(kList)->GetWidget()), nullptr);
  EXPECT_TRUE(static_cast<QPushButton*>(panel.GetDlgItem(IDOK)->GetWidget())->isDefault());
  // Each control is an object of its class until bound to another.
  EXPECT_NE(dynamic_cast<CButton*>(panel.GetDlgItem(kLoud)), nullptr);
  EXPECT_NE(dynamic_cast<CListCtrl*>(panel.GetDlgItem(kList)), nullptr);
  EXPECT_EQ(panel.GetDlgItem(10)->GetWindowText(), "Name:");
  // Without WS_VISIBLE a control stays hidden; statics take no focus, tab stops do.
  parent.ShowWindow(SW_SHOW);
  panel.ShowWindow(SW_SHOW);
  EXPECT_FALSE(panel.GetDlgItem(kHidden)->IsWindowVisible());
  EXPECT_TRUE(panel.GetDlgItem(kName)->IsWindowVisible());
  EXPECT_EQ(panel.GetDlgItem(10)->GetWidget()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(panel.GetDlgItem(kName)->GetWidget()->focusPolicy(), Qt::StrongFocus);
}

// A dialog with members bound to its controls and values exchanged with them.
class COptionsDialog : public CDialog {
 public:
  COptionsDialog() : CDialog(kBox) {
    MapCommand(kLoud, [this] { ++m_loudClicks; });
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kKind, m_kind);
    DDX_Text(dx, kName, m_name);
    DDX_Check(dx, kLoud, m_loud);
  }
  BOOL OnInitDialog() override {
    m_kind.AddString("MPEG-4");
    m_kind.AddString("PSP");
    return CDialog::OnInitDialog();
  }
  CComboBox m_kind;
  std::string m_name = "first";
  int m_loud = BST_CHECKED;
  int m_loudClicks = 0;
};

TEST_F(DialogTest, AModalDialogExchangesItsValuesAndEndsWithTheButtonsResult) {
  COptionsDialog dialog;
  WhenModal<QDialog>([&dialog](QDialog* box) {
    EXPECT_EQ(dialog.GetDlgItem(kKind), &dialog.m_kind);  // bound in place of the default
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(kName)->GetWidget())->text(), "first");
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog.GetDlgItem(kLoud)->GetWidget())->isChecked());
    static_cast<QLineEdit*>(dialog.GetDlgItem(kName)->GetWidget())->setText("second");
    auto* loud = static_cast<QCheckBox*>(dialog.GetDlgItem(kLoud)->GetWidget());
    QTest::mouseClick(loud, Qt::LeftButton, {}, QPoint(4, loud->height() / 2));  // on its box
    QTest::mouseClick(box->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly),
                      Qt::LeftButton);  // OK, the first button
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_name, "second");
  EXPECT_EQ(dialog.m_loud, BST_UNCHECKED);
  EXPECT_EQ(dialog.m_loudClicks, 1);         // the click reached the dialog's handler
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);  // the box is gone with its loop

  COptionsDialog cancelled;
  WhenModal<QDialog>([](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.m_name, "first");  // nothing taken back

  CDialog missing(12345);
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
