/*
 * Lets the user drag a bar up and down and reports where its top should go. CBarWidget turns
 * pointer moves into a top position in the parent's coordinates, and Dragged hands it to the
 * m_dragged callback when one is set. Nothing here moves the bar; that is left to the callback.
 */
#include "uikit/SplitterBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include "mfc/Styles.h"

namespace {

// Follows the pointer while a button holds it, and draws the style's splitter handle.
class CBarWidget : public QWidget {
 public:
  CBarWidget(QWidget* parent, CSplitterBar* bar) : QWidget(parent), m_bar(bar) {
    setCursor(Qt::SplitVCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    m_grab = e->position().toPoint().y();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if ((e->buttons() & Qt::LeftButton) == 0 || m_grab < 0) return QWidget::mouseMoveEvent(e);
    // Parent coordinates stay steady while the bar itself moves. Grabbed 3 pixels down, with the
    // pointer at 203 in the parent, the top is 200.
    const QPoint inParent = mapToParent(e->position().toPoint());
    m_bar->Dragged(inParent.y() - m_grab);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Releasing any button ends the drag, even with the left one still held.
    m_grab = -1;
    QWidget::mouseReleaseEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_Horizontal;
    style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
  }

 private:
  CSplitterBar* m_bar;
  int m_grab = -1;  // where in the bar the pointer took it
};

}  // namespace

BOOL CSplitterBar::CreateBar(CWnd* parent, UINT id) {
  return Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, kHeight), parent, id);
}

QWidget* CSplitterBar::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  return new CBarWidget(parent, this);
}

void CSplitterBar::Dragged(int top) {
  if (m_dragged) m_dragged(top);
}
