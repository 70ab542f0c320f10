#pragma once
// The report-style list view: rows of items under column headings. With LVS_OWNERDATA the
// list holds no items: SetItemCountEx says how many there are and OnGetDispInfo gives a
// cell's text and image when it is shown, so only the visible rows are ever asked for (a
// list of a million rows costs nothing). Without it, InsertItem and SetItemText store them.
//
// The parent hears LVN_ITEMCHANGED when the selection changes, NM_DBLCLK when an item is
// activated (double click or Enter), and NM_RCLICK on a right click, through OnCmdMsg with
// the list's control id; subclasses override the On* hooks instead.

#include <memory>
#include <string>
#include <vector>

#include "mfc/Resources.h"
#include "mfc/Wnd.h"

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr int LVNI_ALL = 0x0000;
inline constexpr int LVNI_FOCUSED = 0x0001;
inline constexpr int LVNI_SELECTED = 0x0002;
inline constexpr int LVSIL_SMALL = 1;

// Small images for the first column.
class CImageList {
 public:
  CImageList();
  ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  BOOL Create(int cx, int cy);
  int Add(HICON icon);  // answers the image's index, or -1
  int GetImageCount() const;
  CSize GetImageSize() const;
  HICON GetIcon(int index) const;

 private:
  CSize m_size;
  std::vector<HICON> m_icons;
};

// One cell being shown: OnGetDispInfo fills text and image, and a progress to draw the text
// on as a bar.
struct SListDispInfo {
  int item;
  int subItem;
  std::string text;
  int image = -1;     // in the list's image list; first column only
  int progress = -1;  // 0-100: the cell is a progress bar showing the text; -1: plain text
};

class CListCtrl : public CWnd {
 public:
  CListCtrl();
  ~CListCtrl() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1);
  BOOL DeleteColumn(int column);
  int GetColumnCount() const;
  BOOL SetColumnWidth(int column, int width);
  int GetColumnWidth(int column) const;
  std::string GetColumnHeading(int column) const;
  // LVS_EX_* bits; answers the previous ones.
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const;
  CImageList* SetImageList(CImageList* images, int type = LVSIL_SMALL);
  // Shown in the middle of an empty list.
  void SetEmptyText(LPCSTR text);
  std::string GetEmptyText() const;
  // Tooltips over the cells (OnGetInfoTip).
  BOOL EnableToolTips(BOOL enable = TRUE);

  // Owner data: the number of rows. Rows below the new count keep their selection.
  BOOL SetItemCountEx(int count, DWORD flags = 0);
  BOOL SetItemCount(int count) { return SetItemCountEx(count); }
  int GetItemCount() const;
  // The rows' cells are asked for again.
  BOOL RedrawItems(int first, int last);
  BOOL Update(int item) { return RedrawItems(item, item); }

  // Stored items; -1 (or FALSE) with owner data.
  int InsertItem(int item, LPCSTR text, int image = -1);
  BOOL SetItemText(int item, int subItem, LPCSTR text);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  // A cell's text: stored, or from OnGetDispInfo.
  std::string GetItemText(int item, int subItem) const;
  // A cell's progress as its bar shows it (OnGetDispInfo); -1 for a plain cell.
  int GetItemProgress(int item, int subItem) const;

  UINT GetSelectedCount() const;
  // The next item after start (-1: from the first) that has the LVNI_* state; -1 when none.
  int GetNextItem(int start, int flags) const;
  std::vector<int> GetSelectedItems() const;
  UINT GetItemState(int item, UINT mask) const;
  // LVIS_SELECTED and LVIS_FOCUSED bits of state under mask; item -1 is every item.
  BOOL SetItemState(int item, UINT state, UINT mask);
  BOOL EnsureVisible(int item, BOOL partialOK = FALSE);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  // The height (pixels, with the headings and the border) at which `rows` rows show whole.
  int GetHeightForRows(int rows) const;
  // The item at a point in the list's client coordinates, or -1.
  int HitTest(CPoint point) const;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnAttached() override;

  // Owner data: fill info's text (and image) for one cell. The default leaves it empty.
  virtual void OnGetDispInfo(SListDispInfo* info);
  // A cell's tooltip; by default its text.
  virtual std::string OnGetInfoTip(int item, int subItem);
  // By default each tells the parent (LVN_ITEMCHANGED, NM_DBLCLK, NM_RCLICK).
  virtual void OnSelectionChanged();
  virtual void OnItemActivate(int item);
  virtual void OnRightClick(int item, CPoint screenPoint);
  // A key pressed in the list (a virtual-key code), before the list's own handling; true when
  // the key was taken. The default takes none.
  virtual bool OnKeyDown(UINT virtualKey);

 private:
  friend class CListModel;
  friend class CListView;
  struct SList;
  std::unique_ptr<SList> m_list;
};
