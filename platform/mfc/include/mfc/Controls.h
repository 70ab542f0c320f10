#pragma once
// Controls: statics, buttons (push, check, radio, group box), edits, combo boxes, sliders and
// progress bars. Made by a dialog template or by Create (styles in Styles.h); each tells its
// parent window what the user did, as OnCmdMsg(control id, code): BN_CLICKED (CN_COMMAND,
// so MapCommand catches it), EN_CHANGE, CBN_SELCHANGE, TRBN_THUMBPOSCHANGING.

#include <string>

#include "mfc/Wnd.h"

inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;
inline constexpr int CB_ERR = -1;

class CStatic : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
};

class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnAttached() override;
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetReadOnly(BOOL readOnly = TRUE);

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnAttached() override;
};

class CComboBox : public CWnd {
 public:
  // rect's height, as a template's, is the list's dropped down: the box is one line tall.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(LPCSTR text);  // answers the new item's index
  int InsertString(int index, LPCSTR text);
  int DeleteString(int index);  // answers the count left, or CB_ERR
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;     // CB_ERR when none
  int SetCurSel(int index);  // -1 clears; answers index, or CB_ERR
  std::string GetLBText(int index) const;
  int FindStringExact(int startAfter, LPCSTR text) const;  // CB_ERR when absent
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnAttached() override;
};

class CSliderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
  int GetRangeMin() const;
  int GetRangeMax() const;
  void SetPos(int position);
  int GetPos() const;
  void SetTicFreq(int frequency);

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnAttached() override;
};

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetRange32(int lower, int upper);
  int SetPos(int position);  // answers the previous position
  int GetPos() const;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
};
