/*
 * Builds a column of caption, empty text, panels and a closing stretch, and decides which panels
 * show. A click on the caption reaches SetExpanded, which asks the container for a new
 * arrangement; the container then calls Arrange back on its sections. CreateSection must come
 * before SetPanel and Arrange, which use the widgets it makes.
 */
#include "uikit/ExpandPanel.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "mfc/Styles.h"
#include "uikit/ContainerPanel.h"
#include "uikit/Panel.h"

CExpandPanel::CExpandPanel() = default;

CExpandPanel::~CExpandPanel() = default;

QWidget* CExpandPanel::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  auto* widget = new QWidget(parent);
  m_layout = new QVBoxLayout(widget);
  m_layout->setContentsMargins(6, 2, 6, 4);
  m_layout->setSpacing(2);
  m_caption = new QToolButton(widget);
  m_caption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_caption->setArrowType(Qt::DownArrow);
  m_caption->setAutoRaise(true);
  m_caption->setCheckable(true);
  m_caption->setChecked(true);
  QFont bold = m_caption->font();
  bold.setBold(true);
  m_caption->setFont(bold);
  m_layout->addWidget(m_caption);
  m_empty = new QLabel(widget);
  m_empty->setWordWrap(true);
  m_empty->setEnabled(false);
  m_empty->hide();
  m_layout->addWidget(m_empty);
  m_layout->addStretch(1);
  // Connected after the initial setChecked, so building the section does not count as a fold.
  QObject::connect(m_caption, &QToolButton::toggled, widget, [this](bool on) { SetExpanded(on); });
  return widget;
}

BOOL CExpandPanel::CreateSection(CWnd* parent, const char* caption) {
  if (!Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), parent, 0))
    return FALSE;
  m_caption->setText(QString::fromUtf8(caption != nullptr ? caption : ""));
  return TRUE;
}

std::string CExpandPanel::GetCaption() const {
  return m_caption != nullptr ? m_caption->text().toStdString() : std::string();
}

BOOL CExpandPanel::SetPanel(CPanel* panel) {
  if (panel == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  m_panel = panel;
  if (panel->GetSafeHwnd() == nullptr && !panel->CreatePanel(this)) return FALSE;
  Place(panel);
  return TRUE;
}

// Calling it again for a placed panel does nothing, so Arrange can use it to pick up panels
// attached later. With caption, empty text and stretch in the layout, the first panel goes in at
// index 2.
void CExpandPanel::Place(CPanel* panel) {
  if (panel->GetWidget() != nullptr && m_layout->indexOf(panel->GetWidget()) < 0)
    m_layout->insertWidget(m_layout->count() - 1, panel->GetWidget());  // above the stretch
}

// Goes level by level: if A has children B and C, and B has D, the order is A, B, C, D. The loop
// uses an index because push_back may move the vector's storage.
std::vector<CPanel*> CExpandPanel::GetPanels() const {
  std::vector<CPanel*> panels;
  if (m_panel == nullptr) return panels;
  panels.push_back(m_panel);
  // Children of children follow their parent.
  for (std::size_t i = 0; i < panels.size(); ++i)
    for (CPanel* child : panels[i]->GetChildPanels()) panels.push_back(child);
  return panels;
}

void CExpandPanel::SetExpanded(bool expanded) {
  m_expanded = expanded;
  if (m_caption != nullptr) {
    // A changed state emits toggled and re-enters this method once; the nested setChecked changes
    // nothing, which ends it.
    m_caption->setChecked(expanded);
    m_caption->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  }
  if (auto* container = dynamic_cast<CContainerPanel*>(GetParent())) {
    container->SectionFolded();
  } else {
    Arrange();
  }
}

void CExpandPanel::Arrange() {
  bool any = false;
  for (CPanel* panel : GetPanels()) {
    Place(panel);
    const bool shown = m_expanded && panel->WantsShown();
    if (QWidget* widget = panel->GetWidget()) {
      widget->setVisible(shown);
      // Its rows may have changed: the sizes cached above it are asked again.
      widget->updateGeometry();
    }
    any = any || shown;
  }
  const std::string empty = m_panel != nullptr ? m_panel->GetEmptyText() : std::string();
  m_empty->setText(QString::fromStdString(empty));
  m_empty->setVisible(m_expanded && !any && !empty.empty());
  m_layout->invalidate();
  GetWidget()->updateGeometry();
}

// The layout's minimum wins when it is larger: a height of 120 with a minimum of 140 gives 140.
// Without a window the answer is 0.
int CExpandPanel::NeededHeight(int width) const {
  QWidget* widget = GetWidget();
  if (widget == nullptr) return 0;
  m_layout->activate();
  const int height = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width)
                                                   : m_layout->totalSizeHint().height();
  return std::max(height, m_layout->totalMinimumSize().height());
}
