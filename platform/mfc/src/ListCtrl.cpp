/*
 * Shows a Windows-style report list in a Qt tree view. The list keeps its columns and rows in
 * SList, or with LVS_OWNERDATA just a row count, and asks OnGetDispInfo for the cells; the view
 * reads either kind through CListModel, which calls back into the list. OnAttached joins list and
 * view, so a list can hold data before it has a view. While a view is attached, adding or removing
 * rows or columns has to stand between the model's begin and end calls. Selection, focus and
 * column widths live in the view alone.
 */
#include "mfc/ListCtrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "ControlWidgets.h"
#include "Keys.h"
#include "WndEvents.h"

struct CListCtrl::SList {
  struct SColumn {
    QString heading;
    int format;
  };
  std::vector<SColumn> columns;
  // Stored items: one text per column, and the image.
  struct SRow {
    // May be shorter than the number of columns: InsertItem stores one text, SetItemText grows the
    // vector when needed, and GetItemText reads a missing entry as empty.
    std::vector<std::string> texts;
    int image = -1;
  };
  // Filled only without LVS_OWNERDATA; with it, ownerCount alone gives the number of rows.
  std::vector<SRow> rows;
  int ownerCount = 0;
  DWORD extendedStyle = 0;
  // The model asks it for icons whenever cells are drawn, so it has to live until SetImageList
  // replaces it or the list is gone.
  CImageList* images = nullptr;  // borrowed
  QString emptyText;
  bool toolTips = false;
};

namespace {
// A cell's progress (-1: none), for the delegate that draws it.
constexpr int kProgressRole = Qt::UserRole + 1;
}  // namespace

// The list's rows and columns for the view; with owner data every cell is asked of the
// list when the view shows it.
class CListModel : public QAbstractTableModel {
 public:
  explicit CListModel(QObject* parent) : QAbstractTableModel(parent) {}
  // With null the model reports no rows and no columns, which is its state before OnAttached and
  // after the list or the view has gone.
  void SetList(CListCtrl* list) { m_list = list; }
  CListCtrl* List() const { return m_list; }

  int rowCount(const QModelIndex& parent) const override {
    // A valid parent means the view asks for the children of a row, and a flat list has none.
    if (parent.isValid() || m_list == nullptr) return 0;
    return m_list->GetItemCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    if (parent.isValid() || m_list == nullptr) return 0;
    // A list without columns still gets one, so that its item texts can be seen.
    return std::max(m_list->GetColumnCount(), 1);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (m_list == nullptr || !index.isValid()) return {};
    const auto& list = *m_list->m_list;
    switch (role) {
      case Qt::DisplayRole:
        return mfcimpl::ToQt(m_list->GetItemText(index.row(), index.column()).c_str());
      case Qt::DecorationRole: {
        if (index.column() != 0 || list.images == nullptr) return {};
        const int image = ImageOf(index.row());
        // An image of -1 needs no test of its own: GetIcon answers null for it, IconOf finds no
        // match, and the cell gets no picture.
        const QIcon* icon = mfcimpl::IconOf(list.images->GetIcon(image));
        return icon != nullptr ? QVariant(*icon) : QVariant();
      }
      case kProgressRole:
        return m_list->GetItemProgress(index.row(), index.column());
      case Qt::ToolTipRole:
        if (!list.toolTips) return {};
        return mfcimpl::ToQt(m_list->OnGetInfoTip(index.row(), index.column()).c_str());
      case Qt::TextAlignmentRole: {
        // Happens when no column was defined: the view still has column 0, but there is no format
        // to read for it.
        if (index.column() >= static_cast<int>(list.columns.size())) return {};
        const int format = list.columns[index.column()].format;
        const Qt::Alignment horizontal = format == LVCFMT_RIGHT    ? Qt::AlignRight
                                         : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
      }
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (m_list == nullptr || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    const auto& columns = m_list->m_list->columns;
    return section < static_cast<int>(columns.size()) ? QVariant(columns[section].heading)
                                                      : QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  // Row changes, told to the view around the change itself.
  void BeginInsert(int first, int last) { beginInsertRows({}, first, last); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int first, int last) { beginRemoveRows({}, first, last); }
  void EndRemove() { endRemoveRows(); }
  void Changed(int first, int last) {
    // The signal names no roles, so the view takes text, picture and progress as changed.
    emit dataChanged(index(first, 0), index(last, std::max(columnCount({}) - 1, 0)));
  }
  // A reset makes the view forget its selection and current row. Where those should survive, use
  // the insert and remove pairs or Changed.
  void Begin() { beginResetModel(); }
  void End() { endResetModel(); }

 private:
  int ImageOf(int row) const {
    const auto& list = *m_list->m_list;
    if ((m_list->GetStyle() & LVS_OWNERDATA) == 0) {
      return row < static_cast<int>(list.rows.size()) ? list.rows[row].image : -1;
    }
    // Image and progress start at -1, so a handler that leaves them alone gets neither picture nor
    // bar.
    SListDispInfo info{row, 0, {}, -1, -1};
    m_list->OnGetDispInfo(&info);
    return info.image;
  }

  CListCtrl* m_list = nullptr;
};

// Draws a cell with a progress as the style's progress bar, its text on the bar.
class CProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const int progress = index.data(kProgressRole).toInt();
    if (progress < 0) return QStyledItemDelegate::paint(painter, option, index);
    // The selection's colour behind, the bar inside the cell.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has just put the cell's text in; left there, it would be drawn under the bar
    // as well as on it.
    background.text.clear();
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(1, 1, -1, -1);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.minimum = 0;
    bar.maximum = 100;
    // Negative values never get here, so the clamp matters at the top: 130 draws a full bar.
    bar.progress = std::clamp(progress, 0, 100);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
  }
};

// The report view: rows without a tree's indentation, an empty list's prompt, right clicks.
class CListView : public QTreeView {
 public:
  // The view is the model's parent and deletes it, so the model never outlives the view.
  explicit CListView(QWidget* parent) : QTreeView(parent), m_model(new CListModel(this)) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // lets the view ask only for the rows it shows
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    setModel(m_model);
    setItemDelegate(new CProgressDelegate(this));
  }
  CListModel* Model() const { return m_model; }
  void SetEmptyText(const QString& text) {
    m_emptyText = text;
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QTreeView::paintEvent(e);
    // The prompt is painted over the finished view, and only while the model has no rows.
    if (m_model->rowCount({}) != 0 || m_emptyText.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect room = viewport()->rect().adjusted(24, 24, -24, -24);
    painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const WORD key = mfcimpl::VirtualKey(e->key());
    // The list sees a plain key first, and the view does not get it if OnKeyDown returns true.
    // Keys with a modifier, such as Shift+Down, go straight to the view, which uses them for
    // selecting.
    if (m_model->List() != nullptr && key != 0 && e->modifiers() == Qt::NoModifier &&
        m_model->List()->OnKeyDown(key))
      return;
    QTreeView::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The view handles the press first, so that OnRightClick finds the selection as the click has
    // left it.
    QTreeView::mousePressEvent(e);
    if (e->button() != Qt::RightButton || m_model->List() == nullptr) return;
    const QModelIndex at = indexAt(e->position().toPoint());
    const QPoint screen = e->globalPosition().toPoint();
    // A click below the last row is reported too, as row -1, so a handler has to expect that
    // value.
    m_model->List()->OnRightClick(at.isValid() ? at.row() : -1, CPoint(screen.x(), screen.y()));
  }

 private:
  CListModel* m_model;
  QString m_emptyText;
};

QWidget* mfcimpl::MakeListViewWidget(DWORD style, QWidget* parent) {
  auto* view = new CListView(parent);
  view->setSelectionMode((style & LVS_SINGLESEL) != 0 ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
  if ((style & WS_BORDER) == 0) view->setFrameShape(QFrame::NoFrame);
  return view;
}

namespace {

// Gives null both without a widget and for a widget of another kind. The list's methods take
// either as having no view and then work on the stored data alone or return a neutral value.
CListView* ViewOf(const CWnd* wnd) { return dynamic_cast<CListView*>(wnd->GetWidget()); }

// Selected rows as sorted, disjoint [first, last] runs.
std::vector<std::pair<int, int>> SelectedRuns(const CListView* view) {
  std::vector<std::pair<int, int>> runs;
  if (view == nullptr || view->selectionModel() == nullptr) return runs;
  for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
    runs.emplace_back(range.top(), range.bottom());
  }
  // The merge below looks only at the last run kept, so the runs have to be in ascending order.
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& run : runs) {
    // The + 1 joins neighbours as well as overlaps: (2,4) and (5,7) become (2,7), while (2,4) and
    // (6,7) stay apart. No row is in two runs, so callers can add up the lengths.
    if (!merged.empty() && run.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, run.second);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

}  // namespace

CImageList::CImageList() = default;

CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy) {
  m_size = CSize(cx, cy);
  // Indexes that Add gave out before this no longer lead to their icons.
  m_icons.clear();
  return TRUE;
}

// The index returned is the icon's position. Only the handle is kept, so the icon itself has to
// stay loaded for as long as the list is drawn.
int CImageList::Add(HICON icon) {
  if (icon == nullptr) return -1;
  m_icons.push_back(icon);
  return static_cast<int>(m_icons.size()) - 1;
}

int CImageList::GetImageCount() const { return static_cast<int>(m_icons.size()); }

CSize CImageList::GetImageSize() const { return m_size; }

HICON CImageList::GetIcon(int index) const {
  return index >= 0 && index < GetImageCount() ? m_icons[index] : nullptr;
}

CListCtrl::CListCtrl() : m_list(std::make_unique<SList>()) {}

CListCtrl::~CListCtrl() {
  // The widget may outlive this object; its model would otherwise call into a destroyed list at
  // the next paint.
  if (CListView* view = ViewOf(this)) view->Model()->SetList(nullptr);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("SysListView32", nullptr, style | WS_CHILD, rect, parent, id);
}

QWidget* CListCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  return mfcimpl::MakeControlWidget(EControlKind::ListView, cs.style, QString(), parent);
}

void CListCtrl::OnAttached() {
  CListView* view = ViewOf(this);
  if (view == nullptr) return;
  // A bound list starts from what it holds itself.
  view->Model()->Begin();
  view->Model()->SetList(this);
  view->Model()->End();
  view->SetEmptyText(m_list->emptyText);
  // The handlers below look the list up through this object at each signal instead of capturing
  // it, and do nothing when there is none.
  CWndEvents* events = GetEvents();
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, events,
                   [events] {
                     if (auto* self = static_cast<CListCtrl*>(events->Wnd())) {
                       self->OnSelectionChanged();
                     }
                   });
  QObject::connect(view, &QAbstractItemView::activated, events, [events](const QModelIndex& at) {
    if (auto* self = static_cast<CListCtrl*>(events->Wnd())) self->OnItemActivate(at.row());
  });
  // Qt emits destroyed before it deletes an object's children, so the model still exists when this
  // runs.
  QObject::connect(view, &QObject::destroyed, view->Model(),
                   [model = view->Model()] { model->SetList(nullptr); });
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width) {
  const int count = GetColumnCount();
  // Out-of-range positions move to the nearest end: with three columns, 99 becomes 3 and appends,
  // and -1 becomes 0.
  column = std::clamp(column, 0, count);
  CListView* view = ViewOf(this);
  if (view != nullptr) view->Model()->Begin();
  m_list->columns.insert(m_list->columns.begin() + column, {mfcimpl::ToQt(heading), format});
  // Stored texts move along with their headings: inserting column 1 turns {a, b} into {a, "", b}.
  // Rows too short to reach the column need no change, as missing texts read as empty.
  for (SList::SRow& row : m_list->rows) {
    if (static_cast<int>(row.texts.size()) > column)
      row.texts.insert(row.texts.begin() + column, "");
  }
  if (view != nullptr) {
    view->Model()->End();
    // The header knows the new column only after the reset has ended. A negative width leaves the
    // size Qt gave it.
    if (width >= 0) view->header()->resizeSection(column, width);
  }
  return column;
}

BOOL CListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return FALSE;
  CListView* view = ViewOf(this);
  if (view != nullptr) view->Model()->Begin();
  m_list->columns.erase(m_list->columns.begin() + column);
  // Takes out the matching text as well, or the later texts would stand under the wrong headings.
  for (SList::SRow& row : m_list->rows) {
    if (static_cast<int>(row.texts.size()) > column) row.texts.erase(row.texts.begin() + column);
  }
  if (view != nullptr) view->Model()->End();
  return TRUE;
}

int CListCtrl::GetColumnCount() const { return static_cast<int>(m_list->columns.size()); }

// Widths are held by the view's header and not by SList, so they can be set or read only while a
// view is attached.
BOOL CListCtrl::SetColumnWidth(int column, int width) {
  CListView* view = ViewOf(this);
  if (view == nullptr || column < 0 || column >= GetColumnCount()) return FALSE;
  view->header()->resizeSection(column, width);
  return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
  CListView* view = ViewOf(this);
  return view != nullptr && column >= 0 && column < GetColumnCount()
             ? view->header()->sectionSize(column)
             : 0;
}

std::string CListCtrl::GetColumnHeading(int column) const {
  return column >= 0 && column < GetColumnCount() ? mfcimpl::FromQt(m_list->columns[column].heading)
                                                  : std::string();
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  const DWORD previous = m_list->extendedStyle;
  m_list->extendedStyle = style;
  if (CListView* view = ViewOf(this)) {
    // The only flag that acts on the view, and it sets just how far the focus mark reaches: rows
    // are selected whole either way. Other flags are only remembered.
    view->setAllColumnsShowFocus((style & LVS_EX_FULLROWSELECT) != 0);
  }
  return previous;
}

DWORD CListCtrl::GetExtendedStyle() const { return m_list->extendedStyle; }

// Neither the new list nor the one returned changes owner. The view's icon size follows the new
// list only if that has a width above zero.
CImageList* CListCtrl::SetImageList(CImageList* images, int) {
  CImageList* previous = m_list->images;
  m_list->images = images;
  if (CListView* view = ViewOf(this)) {
    if (images != nullptr && images->GetImageSize().cx > 0) {
      view->setIconSize(QSize(images->GetImageSize().cx, images->GetImageSize().cy));
    }
    view->viewport()->update();
  }
  return previous;
}

void CListCtrl::SetEmptyText(LPCSTR text) {
  m_list->emptyText = mfcimpl::ToQt(text);
  if (CListView* view = ViewOf(this)) view->SetEmptyText(m_list->emptyText);
}

std::string CListCtrl::GetEmptyText() const { return mfcimpl::FromQt(m_list->emptyText); }

BOOL CListCtrl::EnableToolTips(BOOL enable) {
  m_list->toolTips = enable != FALSE;
  return TRUE;
}

BOOL CListCtrl::SetItemCountEx(int count, DWORD) {
  if ((GetStyle() & LVS_OWNERDATA) == 0 || count < 0) return FALSE;
  const int previous = m_list->ownerCount;
  CListView* view = ViewOf(this);
  // Rows stay in place: the rows kept keep their selection.
  if (view != nullptr && count > previous) {
    // The count has to change between the two calls, because rowCount reads it. Going from 10 to
    // 13 announces rows 10 to 12 as new, and going back removes the same rows.
    view->Model()->BeginInsert(previous, count - 1);
    m_list->ownerCount = count;
    view->Model()->EndInsert();
  } else if (view != nullptr && count < previous) {
    view->Model()->BeginRemove(count, previous - 1);
    m_list->ownerCount = count;
    view->Model()->EndRemove();
  }
  // Needed for a list without a view, where neither branch above ran.
  m_list->ownerCount = count;
  // The items behind the rows may have changed too: the shown ones are asked again.
  if (view != nullptr && count > 0) view->Model()->Changed(0, count - 1);
  return TRUE;
}

int CListCtrl::GetItemCount() const {
  return (GetStyle() & LVS_OWNERDATA) != 0 ? m_list->ownerCount
                                           : static_cast<int>(m_list->rows.size());
}

BOOL CListCtrl::RedrawItems(int first, int last) {
  CListView* view = ViewOf(this);
  if (view == nullptr || GetItemCount() == 0) return FALSE;
  // Any range is cut to existing rows: on ten rows, -1 to 99 becomes 0 to 9. The last row is held
  // at or above the first, so 5 to 2 redraws row 5 alone.
  first = std::clamp(first, 0, GetItemCount() - 1);
  last = std::clamp(last, first, GetItemCount() - 1);
  view->Model()->Changed(first, last);
  return TRUE;
}

int CListCtrl::InsertItem(int item, LPCSTR text, int image) {
  // Owner data has no stored rows to insert into; its rows come from SetItemCountEx.
  if ((GetStyle() & LVS_OWNERDATA) != 0) return -1;
  const int count = static_cast<int>(m_list->rows.size());
  item = std::clamp(item, 0, count);
  SList::SRow row;
  row.texts.push_back(text != nullptr ? text : "");
  row.image = image;
  CListView* view = ViewOf(this);
  if (view != nullptr) view->Model()->BeginInsert(item, item);
  m_list->rows.insert(m_list->rows.begin() + item, std::move(row));
  if (view != nullptr) view->Model()->EndInsert();
  return item;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
  if ((GetStyle() & LVS_OWNERDATA) != 0 || item < 0 || item >= GetItemCount() || subItem < 0) {
    return FALSE;
  }
  std::vector<std::string>& texts = m_list->rows[item].texts;
  // Setting text 3 on a row that has one text makes four, with the two between left empty.
  if (static_cast<int>(texts.size()) <= subItem) texts.resize(subItem + 1);
  texts[subItem] = text != nullptr ? text : "";
  // The result is ignored on purpose: without a view there is nothing to redraw, but the text is
  // stored.
  RedrawItems(item, item);
  return TRUE;
}

BOOL CListCtrl::DeleteItem(int item) {
  if ((GetStyle() & LVS_OWNERDATA) != 0 || item < 0 || item >= GetItemCount()) return FALSE;
  CListView* view = ViewOf(this);
  if (view != nullptr) view->Model()->BeginRemove(item, item);
  m_list->rows.erase(m_list->rows.begin() + item);
  if (view != nullptr) view->Model()->EndRemove();
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  CListView* view = ViewOf(this);
  // A reset also suits a list that is already empty, where announcing a removal would need the
  // invalid range 0 to -1.
  if (view != nullptr) view->Model()->Begin();
  m_list->rows.clear();
  m_list->ownerCount = 0;
  if (view != nullptr) view->Model()->End();
  return TRUE;
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
  if (item < 0 || item >= GetItemCount() || subItem < 0) return "";
  if ((GetStyle() & LVS_OWNERDATA) == 0) {
    const std::vector<std::string>& texts = m_list->rows[item].texts;
    return subItem < static_cast<int>(texts.size()) ? texts[subItem] : std::string();
  }
  SListDispInfo info{item, subItem, {}, -1, -1};
  // The handler is not const, though reading a cell is. It runs anew for text, progress and image,
  // so several times for one drawn cell, and should be quick and leave the list's rows alone.
  const_cast<CListCtrl*>(this)->OnGetDispInfo(&info);
  return info.text;
}

int CListCtrl::GetItemProgress(int item, int subItem) const {
  // Stored rows have no progress, so bars appear only with owner data. The delegate draws a cell
  // with -1 as ordinary text.
  if (item < 0 || item >= GetItemCount() || subItem < 0 || (GetStyle() & LVS_OWNERDATA) == 0)
    return -1;
  SListDispInfo info{item, subItem, {}, -1, -1};
  const_cast<CListCtrl*>(this)->OnGetDispInfo(&info);
  return info.progress;
}

UINT CListCtrl::GetSelectedCount() const {
  UINT count = 0;
  // Both ends count: runs (2,4) and (7,7) give 3 + 1 = 4.
  for (const auto& [first, last] : SelectedRuns(ViewOf(this))) count += last - first + 1;
  return count;
}

int CListCtrl::GetNextItem(int start, int flags) const {
  CListView* view = ViewOf(this);
  if (view == nullptr) return -1;
  // The search begins after the start row, so -1 begins at row 0, and passing each result back in
  // walks through the list until -1 comes out.
  const int from = std::max(start + 1, 0);
  if ((flags & LVNI_SELECTED) != 0) {
    for (const auto& [first, last] : SelectedRuns(view)) {
      if (last < from) continue;
      // With LVNI_SELECTED alone and runs (2,4) and (8,9), a start of 3 gives 4, still inside the
      // first run; a start of 4 skips that run and gives 8.
      const int candidate = std::max(first, from);
      if ((flags & LVNI_FOCUSED) == 0 || view->currentIndex().row() == candidate) return candidate;
    }
    return -1;
  }
  if ((flags & LVNI_FOCUSED) != 0) {
    const int focused = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    return focused >= from ? focused : -1;
  }
  return from < GetItemCount() ? from : -1;
}

std::vector<int> CListCtrl::GetSelectedItems() const {
  std::vector<int> items;
  // The runs are sorted and disjoint, so the rows come out ascending and without duplicates.
  for (const auto& [first, last] : SelectedRuns(ViewOf(this))) {
    for (int row = first; row <= last; ++row) items.push_back(row);
  }
  return items;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  CListView* view = ViewOf(this);
  if (view == nullptr || item < 0 || item >= GetItemCount()) return 0;
  UINT state = 0;
  if (view->selectionModel()->isRowSelected(item, {})) state |= LVIS_SELECTED;
  if (view->currentIndex().isValid() && view->currentIndex().row() == item) state |= LVIS_FOCUSED;
  return state & mask;
}

// The mask tells which states to change and state gives their new values, so LVIS_SELECTED in the
// mask alone deselects. Item -1 means all rows for the selection, but is ignored for the focus,
// which one row at most can have.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  CListView* view = ViewOf(this);
  const int count = GetItemCount();
  if (view == nullptr || item < -1 || item >= count) return FALSE;
  QItemSelectionModel* selection = view->selectionModel();
  CListModel* model = view->Model();
  const int columns = std::max(model->columnCount({}) - 1, 0);
  if ((mask & LVIS_SELECTED) != 0 && count > 0) {
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? count - 1 : item;
    const QItemSelection rows(model->index(first, 0), model->index(last, columns));
    // Both flags touch only the given rows; the rest of the selection stays as it was.
    selection->select(rows, (state & LVIS_SELECTED) != 0 ? QItemSelectionModel::Select
                                                         : QItemSelectionModel::Deselect);
  }
  if ((mask & LVIS_FOCUSED) != 0 && item >= 0) {
    // NoUpdate moves the focus without selecting, which is what keeps the two states independent.
    selection->setCurrentIndex((state & LVIS_FOCUSED) != 0 ? model->index(item, 0) : QModelIndex(),
                               QItemSelectionModel::NoUpdate);
  }
  return TRUE;
}

BOOL CListCtrl::EnsureVisible(int item, BOOL) {
  CListView* view = ViewOf(this);
  if (view == nullptr || item < 0 || item >= GetItemCount()) return FALSE;
  view->scrollTo(view->Model()->index(item, 0));
  return TRUE;
}

int CListCtrl::GetTopIndex() const {
  CListView* view = ViewOf(this);
  if (view == nullptr) return 0;
  // Asks for the row just inside the viewport's corner. An empty list gives 0, the same as a list
  // scrolled to its top.
  const QModelIndex top = view->indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

namespace {

// A row's height: a row's own, or without rows what one of text and a small image takes.
int RowHeight(const CListView* view) {
  // Row 0 can speak for the others because the view uses uniform row heights. Without rows Qt's
  // hint is not positive, and the estimate below steps in: text 16 high with images 24 high gives
  // 28.
  if (view->sizeHintForRow(0) > 0) return view->sizeHintForRow(0);
  return std::max(view->fontMetrics().height(), view->iconSize().height()) + 4;
}

}  // namespace

int CListCtrl::GetCountPerPage() const {
  CListView* view = ViewOf(this);
  if (view == nullptr) return 0;
  // Counts whole rows: 105 pixels with rows of 20 give 5. A view too low for one row still counts
  // as 1, so paging by this number moves on.
  return std::max(view->viewport()->height() / RowHeight(view), 1);
}

int CListCtrl::GetHeightForRows(int rows) const {
  CListView* view = ViewOf(this);
  if (view == nullptr) return 0;
  const int header = view->header()->isHidden() ? 0 : view->header()->sizeHint().height();
  // A horizontal scroll bar may take a row's room when the columns are wider than the list.
  const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  // With a header of 24, five rows of 20, a scroll bar of 14 and a frame of 1 this gives 24 + 100
  // + 14 + 2 = 140.
  return header + rows * RowHeight(view) + bar + 2 * view->frameWidth();
}

int CListCtrl::HitTest(CPoint point) const {
  CListView* view = ViewOf(this);
  if (view == nullptr) return -1;
  // The point is relative to the whole control, header and frame included, while indexAt counts
  // from the viewport below the header. Without the mapping the row found would be too far down.
  const QPoint inViewport = view->viewport()->mapFrom(view, QPoint(point.x, point.y));
  const QModelIndex at = view->indexAt(inViewport);
  return at.isValid() ? at.row() : -1;
}

// Leaves the info as the caller set it up, so owner data without an override shows empty cells
// with no picture or bar.
void CListCtrl::OnGetDispInfo(SListDispInfo*) {}

// Asked only while tool tips are enabled; by default the tip repeats the cell's text, which helps
// where a narrow column cuts it off.
std::string CListCtrl::OnGetInfoTip(int item, int subItem) { return GetItemText(item, subItem); }

void CListCtrl::OnSelectionChanged() { NotifyParent(LVN_ITEMCHANGED); }

// The row travels as the address of this parameter, which ends with the call, so a receiver has to
// copy the number and not keep the pointer.
void CListCtrl::OnItemActivate(int item) { NotifyParent(NM_DBLCLK, &item); }

void CListCtrl::OnRightClick(int item, CPoint) { NotifyParent(NM_RCLICK, &item); }

// False lets the view go on with the key; an override returns true to keep it from the view.
bool CListCtrl::OnKeyDown(UINT) { return false; }
