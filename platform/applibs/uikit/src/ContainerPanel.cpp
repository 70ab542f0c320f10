/*
 * Measures a row of sections in a scroll area and broadcasts the room they need; the owner does
 * the resizing. Requests from panels and captions meet in ArrangeRequested, which runs Arrange at
 * once or leaves m_pending for SetLiveArrange. CreateContainer must succeed before AddPanel,
 * because it makes the widget and m_layout.
 */
#include "uikit/ContainerPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "mfc/Styles.h"
#include "uikit/ExpandPanel.h"
#include "uikit/Panel.h"
#include "uikit/PanelMessages.h"

CContainerPanel::CContainerPanel() = default;

CContainerPanel::~CContainerPanel() = default;

QWidget* CContainerPanel::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  // The sections scroll when the area is given less than they need: nothing is squeezed.
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::StyledPanel);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* sections = new QWidget(area);
  m_layout = new QHBoxLayout(sections);
  m_layout->setContentsMargins(2, 2, 2, 2);
  m_layout->setSpacing(4);
  area->setWidget(sections);
  return area;
}

QWidget* CContainerPanel::SectionsWidget() const {
  auto* area = qobject_cast<QScrollArea*>(GetWidget());
  return area != nullptr ? area->widget() : nullptr;
}

bool CContainerPanel::IsScrolling() const {
  auto* area = qobject_cast<QScrollArea*>(GetWidget());
  return area != nullptr &&
         (area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible());
}

BOOL CContainerPanel::CreateContainer(CWnd* parent, UINT id) {
  return Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), parent, id);
}

BOOL CContainerPanel::AddPanel(CExpandPanel* section, const char* caption, CPanel* panel) {
  if (section == nullptr || GetSafeHwnd() == nullptr) return FALSE;
  if (section->GetSafeHwnd() == nullptr && !section->CreateSection(this, caption)) return FALSE;
  if (m_sections.size() > 0) {
    auto* line = new QFrame(SectionsWidget());
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(line);
  }
  m_layout->addWidget(section->GetWidget(), 1);
  m_sections.push_back(section);
  if (!section->SetPanel(panel)) return FALSE;
  ArrangeRequested();
  return TRUE;
}

void CContainerPanel::Arrange() {
  QWidget* widget = GetWidget();
  // A nested call while the sections are being arranged returns here, so the visibility changes
  // below cannot recurse.
  if (widget == nullptr || m_arranging) return;
  m_arranging = true;
  m_pending = false;
  for (CExpandPanel* section : m_sections) section->Arrange();
  CRect room;
  // The area's own width may be out of date, so it serves only while the parent has none.
  if (CWnd* parent = GetParent()) parent->GetClientRect(&room);
  const int width = room.Width() > 0 ? room.Width() : widget->width();
  m_layout->invalidate();
  m_layout->activate();
  const int frame = 2 * static_cast<QFrame*>(widget)->frameWidth();
  // The frame lies outside the layout: with a frame width of 1 and 800 pixels, the layout is
  // measured at 798 and 2 is added to its height.
  int height = m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width - frame)
                                             : m_layout->totalSizeHint().height();
  height = std::max(height, m_layout->totalMinimumSize().height()) + frame;
  RECT needed{0, 0, width, height};
  // Cleared before the broadcast, so a listener may ask for another arrangement. The RECT is a
  // local: listeners must copy what they keep.
  m_arranging = false;
  const bool folded = m_folded;
  m_folded = false;
  BroadcastMessage(kLayoutChangedMessage, &needed, folded ? this : nullptr);
}

// With live arranging off, m_folded stays set until the arrangement that reports it.
void CContainerPanel::SectionFolded() {
  m_folded = true;
  ArrangeRequested();
}

void CContainerPanel::SetLiveArrange(bool live) {
  m_live = live;
  if (m_live && m_pending) Arrange();
}

void CContainerPanel::ArrangeRequested() {
  if (m_live && !m_arranging) {
    Arrange();
  } else {
    m_pending = true;
  }
}

bool CContainerPanel::FocusFirst() {
  QWidget* widget = SectionsWidget();
  if (widget == nullptr) return false;
  // The focus chain is a ring through the whole window, so the walk ends when it is back at its
  // start, and widgets outside the area are skipped.
  for (QWidget* next = widget->nextInFocusChain(); next != nullptr && next != widget;
       next = next->nextInFocusChain()) {
    if (widget->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 &&
        next->isVisible() && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}
