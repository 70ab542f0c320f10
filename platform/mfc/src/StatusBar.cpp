/*
 * Implements a status bar as a row of panes on a QStatusBar. Each pane's id, style, width, text
 * and progress are kept in an SBar record; the setters change that record and then call ShowPane,
 * which brings the pane's label and progress bar into line with it. SetPanes needs the window to
 * exist, because the widgets are made as children of its QStatusBar. During an update pass
 * OnUpdateCmdUI offers each command pane to the target's handlers, whose answers come back through
 * SetPaneText and SetPaneStyle.
 */
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "WndEvents.h"
#include "mfc/ControlBars.h"
#include "mfc/FrameWnd.h"

namespace {

// Room around a pane's text, in pixels.
constexpr int kPanePadding = 8;
// The least a progress pane is given, in pixels: a line such as "37 of 200 · 41 % · 0:52 left".
constexpr int kLeastBar = 200;

// Turns the calls of an update handler into changes of one pane. It holds the bar and an index
// rather than the pane, so each change goes through the index checks and the redraw of the bar's
// own setters.
class CStatusCmdUI : public CCmdUI {
 public:
  CStatusCmdUI(CStatusBar* bar, UINT id, UINT index) : CCmdUI(id), m_bar(bar) { m_nIndex = index; }
  // Only the SBPS_DISABLED bit changes. The stored text stays, so enabling the pane again brings
  // it back.
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    const UINT style = m_bar->GetPaneStyle(static_cast<int>(m_nIndex));
    m_bar->SetPaneStyle(static_cast<int>(m_nIndex),
                        on ? style & ~SBPS_DISABLED : style | SBPS_DISABLED);
  }
  void SetCheck(int check) override { CCmdUI::SetCheck(check); }
  void SetText(LPCSTR text) override { m_bar->SetPaneText(static_cast<int>(m_nIndex), text); }

 private:
  CStatusBar* m_bar;
};

}  // namespace

struct CStatusBar::SBar {
  // The label and bar are children of the QStatusBar and can be deleted with it; QPointer then
  // turns null, which is why each use tests for null first.
  struct SPane {
    UINT id;
    UINT style;
    // In pixels, without kPanePadding, which is added only when the width is put on a widget.
    int width;
    std::string text;
    QPointer<QLabel> label;
    QPointer<QProgressBar> bar;  // shown in the label's place while there is progress
    // -1 for no progress, otherwise 0 to 100.
    int progress = -1;
  };
  std::vector<SPane> panes;

  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(panes.size()); }
};

CStatusBar::CStatusBar() : m_bar(std::make_unique<SBar>()) {}

CStatusBar::~CStatusBar() = default;

QWidget* CStatusBar::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  return new QStatusBar(parent);
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (parent == nullptr || !CWnd::Create(nullptr, nullptr, style | WS_CHILD, CRect(), parent, id)) {
    return FALSE;
  }
  // Only a QMainWindow has a place for a status bar; under another parent the bar stays an
  // ordinary child widget.
  if (auto* window = qobject_cast<QMainWindow*>(parent->GetWidget())) {
    window->setStatusBar(static_cast<QStatusBar*>(GetWidget()));
  }
  return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  std::vector<SStatusPaneResource> panes;
  // Null ids give an empty list, with which SetPanes removes the panes there are.
  for (int i = 0; i < count && ids != nullptr; ++i) panes.push_back({ids[i], SBPS_NORMAL});
  return SetPanes(panes);
}

BOOL CStatusBar::SetPanes(std::span<const SStatusPaneResource> panes) {
  auto* bar = qobject_cast<QStatusBar*>(GetWidget());
  if (bar == nullptr) return FALSE;
  for (SBar::SPane& pane : m_bar->panes) {
    delete pane.label.data();
    delete pane.bar.data();
  }
  m_bar->panes.clear();
  for (std::size_t i = 0; i < panes.size(); ++i) {
    SBar::SPane pane{panes[i].id, panes[i].style, 0, {}, nullptr, nullptr, -1};
    // A command pane starts with the first part of its string, which also gives its width. A
    // separator has no text and so width 0; in first place it is made to stretch, or ShowPane
    // would hide it.
    if (pane.id != ID_SEPARATOR) {
      std::string text;
      AfxLoadString(pane.id, &text);
      AfxExtractSubString(&pane.text, text, 0);
    } else if (i == 0) {
      pane.style |= SBPS_STRETCH;
    }
    pane.label = new QLabel(mfcimpl::ToQt(pane.text.c_str()), bar);
    pane.width = pane.label->fontMetrics().horizontalAdvance(pane.label->text());
    // Stored before SetPaneInfo runs, because that method finds the pane by index. The local pane
    // is moved from and must not be read after this.
    m_bar->panes.push_back(std::move(pane));
    SetPaneInfo(static_cast<int>(i), m_bar->panes[i].id, m_bar->panes[i].style,
                m_bar->panes[i].width);
  }
  return TRUE;
}

int CStatusBar::GetCount() const { return static_cast<int>(m_bar->panes.size()); }

UINT CStatusBar::GetItemID(int index) const {
  return m_bar->Valid(index) ? m_bar->panes[index].id : ID_SEPARATOR;
}

// When panes share an id, the first one wins.
int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_bar->panes[i].id == id) return i;
  }
  return -1;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (!m_bar->Valid(index)) return;
  SBar::SPane& pane = m_bar->panes[index];
  pane.id = id;
  pane.style = style;
  pane.width = width;
  if (QLabel* label = pane.label) {
    // Stretching makes the width a lower limit, and the upper limit must be lifted because an
    // earlier fixed width would still hold. A width of 40 gives at least 48 pixels when stretching
    // and exactly 48 otherwise.
    if ((style & SBPS_STRETCH) != 0) {
      label->setMinimumWidth(width + kPanePadding);
      label->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
      label->setFixedWidth(width + kPanePadding);
    }
    if (auto* bar = qobject_cast<QStatusBar*>(GetWidget())) {
      // QStatusBar takes the stretch factor only on insertion, so the label is removed and
      // inserted again. Removal also hides it, and the ShowPane call at the end makes it visible
      // again.
      bar->removeWidget(label);
      bar->insertWidget(index, label, (style & SBPS_STRETCH) != 0 ? 1 : 0);
    }
  }
  if (QProgressBar* bar = pane.bar) bar->setMaximumWidth(width + kPanePadding);
  ShowPane(index);
}

// A bad index leaves the three outputs as they were, so the caller should set them beforehand.
void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (!m_bar->Valid(index)) return;
  const SBar::SPane& pane = m_bar->panes[index];
  id = pane.id;
  style = pane.style;
  width = pane.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return m_bar->Valid(index) ? m_bar->panes[index].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (!m_bar->Valid(index)) return;
  m_bar->panes[index].style = style;
  ShowPane(index);
}

BOOL CStatusBar::SetPaneText(int index, LPCSTR text) {
  if (!m_bar->Valid(index)) return FALSE;
  m_bar->panes[index].text = text != nullptr ? text : "";
  ShowPane(index);
  return TRUE;
}

// A negative percent ends the progress and brings the label back; 140 is kept as 100. The progress
// bar is made on first use, then hidden and shown again as needed.
BOOL CStatusBar::SetPaneProgress(int index, int percent) {
  auto* status = qobject_cast<QStatusBar*>(GetWidget());
  if (!m_bar->Valid(index) || status == nullptr) return FALSE;
  SBar::SPane& pane = m_bar->panes[index];
  pane.progress = percent < 0 ? -1 : std::min(percent, 100);
  if (pane.progress >= 0 && pane.bar.isNull() && !pane.label.isNull()) {
    // As wide as the pane while the bar has the room; narrower rather than widen the window.
    pane.bar = new QProgressBar(status);
    pane.bar->setRange(0, 100);
    pane.bar->setTextVisible(true);
    pane.bar->setAlignment(Qt::AlignCenter);
    pane.bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A pane 300 wide lets its bar range from 200 to 308 pixels; for one 50 wide both limits are
    // 58.
    pane.bar->setMinimumWidth(std::min(pane.width + kPanePadding, kLeastBar));
    pane.bar->setMaximumWidth(pane.width + kPanePadding);
    status->insertWidget(index, pane.bar, (pane.style & SBPS_STRETCH) != 0 ? 1 : 0);
  }
  ShowPane(index);
  return TRUE;
}

int CStatusBar::GetPaneProgress(int index) const {
  return m_bar->Valid(index) ? m_bar->panes[index].progress : -1;
}

std::string CStatusBar::GetPaneText(int index) const {
  return m_bar->Valid(index) ? m_bar->panes[index].text : std::string();
}

// Reads the label, which is empty while the pane is disabled, whereas GetPaneText still returns
// the stored text.
std::string CStatusBar::GetShownText(int index) const {
  if (!m_bar->Valid(index) || m_bar->panes[index].label.isNull()) return "";
  return mfcimpl::FromQt(m_bar->panes[index].label->text());
}

// Shows either the label or the progress bar, never both. It does not check the index: its callers
// have done so.
void CStatusBar::ShowPane(int index) {
  const SBar::SPane& pane = m_bar->panes[index];
  const bool disabled = (pane.style & SBPS_DISABLED) != 0;
  const QString text = disabled ? QString() : mfcimpl::ToQt(pane.text.c_str());
  const bool progress = pane.progress >= 0 && !pane.bar.isNull();
  // A pane of no width is not shown.
  const bool shown = pane.width > 0 || (pane.style & SBPS_STRETCH) != 0;
  if (QLabel* label = pane.label) {
    label->setText(text);
    label->setVisible(shown && !progress);
  }
  if (QProgressBar* bar = pane.bar) {
    // Without progress the value is -1, outside the bar's range, so 0 is set on the hidden bar.
    bar->setValue(std::max(pane.progress, 0));
    bar->setFormat(text);
    bar->setVisible(shown && progress);
  }
}

// The first separator pane serves as the message area. Without one the text becomes QStatusBar's
// temporary message, which has no timeout here and so stays until it is cleared or replaced.
void CStatusBar::SetMessageText(LPCSTR text) {
  const int messagePane = CommandToIndex(ID_SEPARATOR);
  if (messagePane >= 0) {
    SetPaneText(messagePane, text);
    return;
  }
  auto* bar = qobject_cast<QStatusBar*>(GetWidget());
  if (bar == nullptr) return;
  if (text == nullptr || *text == '\0') {
    bar->clearMessage();
  } else {
    bar->showMessage(mfcimpl::ToQt(text));
  }
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) {
  // A pane without an update handler keeps its text: panes are never disabled for want of one.
  for (int i = 0; i < GetCount(); ++i) {
    if (m_bar->panes[i].id == ID_SEPARATOR) continue;
    CStatusCmdUI ui(this, m_bar->panes[i].id, static_cast<UINT>(i));
    ui.DoUpdate(target, FALSE);
  }
}
