/*
 * Gives a panel its window, its form rows and the object it shows. CreatePanel makes a hidden
 * child window, then runs OnBuild before the first OnShowObject, so the rows exist before they are
 * filled. SetObject and the object's own messages lead back to OnShowObject, but only while the
 * window exists; an object set earlier is shown by CreatePanel. Whatever can change the panel's
 * visibility is passed up through RequestArrange.
 */
#include "uikit/Panel.h"

#include <QFormLayout>
#include <QLabel>
#include <QWidget>

#include "mfc/Styles.h"
#include "uikit/ContainerPanel.h"

namespace {

// One line of a name, cut in the middle to the room it has.
class CNameLabel : public QLabel {
 public:
  explicit CNameLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void SetName(const QString& name) {
    m_name = name;
    setToolTip(name);
    Fit();
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override {
    // Measured from the full name, because the label's own text may already be cut.
    return {fontMetrics().horizontalAdvance(m_name), QLabel::sizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    Fit();
  }

 private:
  // Cuts m_name afresh each time, so a wider label gets back the characters a narrow one dropped.
  void Fit() { setText(fontMetrics().elidedText(m_name, Qt::ElideMiddle, contentsRect().width())); }
  QString m_name;
};

}  // namespace

CPanel::CPanel() = default;

CPanel::~CPanel() = default;

QWidget* CPanel::CreateWidget(const CREATESTRUCT&, QWidget* parent) { return new QWidget(parent); }

BOOL CPanel::CreatePanel(CWnd* parent, UINT id) {
  if (!Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), parent, id)) return FALSE;
  OnBuild();
  OnShowObject(m_object);
  return TRUE;
}

void CPanel::SetObject(CPersistObject* object) {
  // Setting the same object again leaves the listener registration alone and only shows it anew.
  if (object != m_object) {
    if (m_object != nullptr) m_object->RemoveListener(this);
    m_object = object;
    if (m_object != nullptr) m_object->AddListener(this);
  }
  if (GetSafeHwnd() != nullptr) OnShowObject(m_object);
  RequestArrange();
}

void CPanel::SetAutoShow(bool autoShow) {
  m_autoShow = autoShow;
  RequestArrange();
}

bool CPanel::WantsShown() const { return !m_autoShow || m_object != nullptr; }

void CPanel::AttachChildPanel(CPanel* child) {
  if (child == nullptr) return;
  m_children.push_back(child);
  // The child is created in this panel's parent, so it becomes a sibling window, not a nested one.
  if (child->GetSafeHwnd() == nullptr && GetParent() != nullptr) child->CreatePanel(GetParent());
  RequestArrange();
}

bool CPanel::ListenToMessage(LONG code, void* p, void* q) {
  if (code == kBroadcasterDying && p == m_object) {
    CListener::ListenToMessage(code, p, q);
    // Cleared before OnShowObject, so the panel does not go on showing an object that is going
    // away.
    m_object = nullptr;
    if (GetSafeHwnd() != nullptr) OnShowObject(nullptr);
    RequestArrange();
    return true;
  }
  if (code != kBroadcasterDying && GetSafeHwnd() != nullptr) {
    // Any message of the object's own: it changed.
    OnShowObject(m_object);
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}

void CPanel::RequestArrange() {
  // The search stops at the nearest CContainerPanel; with none above, the request does nothing.
  for (CWnd* up = GetParent(); up != nullptr; up = up->GetParent()) {
    if (auto* container = dynamic_cast<CContainerPanel*>(up)) {
      container->ArrangeRequested();
      return;
    }
  }
}

QFormLayout* CPanel::Form() {
  // The layout is made for the first row. Before the widget exists this answers null, and the row
  // methods then add nothing.
  if (m_form == nullptr && GetWidget() != nullptr) {
    m_form = new QFormLayout(GetWidget());
    m_form->setContentsMargins(0, 2, 0, 2);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignLeft);
  }
  return m_form;
}

void CPanel::AddRow(const char* label, CWnd& control) {
  if (QFormLayout* form = Form(); form != nullptr && control.GetWidget() != nullptr) {
    control.GetWidget()->show();
    if (label != nullptr)
      form->addRow(QString::fromUtf8(label), control.GetWidget());
    else
      form->addRow(control.GetWidget());
  }
}

QLabel* CPanel::AddTextRow(const char* label) {
  QFormLayout* form = Form();
  if (form == nullptr) return nullptr;
  auto* text = new QLabel(GetWidget());
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setWordWrap(true);
  if (label != nullptr)
    form->addRow(QString::fromUtf8(label), text);
  else
    form->addRow(text);
  return text;
}

QLabel* CPanel::AddNameRow(const char* label) {
  QFormLayout* form = Form();
  if (form == nullptr) return nullptr;
  auto* text = new CNameLabel(GetWidget());
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A null label becomes an empty one, which keeps the name in the field column; AddRow and
  // AddTextRow span both columns instead.
  form->addRow(QString::fromUtf8(label != nullptr ? label : ""), text);
  return text;
}

void CPanel::SetText(QLabel* label, const std::string& text) {
  // A name label must go through SetName: with a plain setText, the next resize would bring back
  // the old m_name.
  if (auto* name = dynamic_cast<CNameLabel*>(label)) {
    name->SetName(QString::fromStdString(text));
  } else if (label != nullptr) {
    label->setText(QString::fromStdString(text));
  }
}
