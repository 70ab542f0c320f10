#pragma once
// Dialogs made from dialog templates (Resources.h). A template whose style has WS_CHILD
// makes a panel inside its parent window (Create); any other makes a dialog box, modeless
// (Create) or modal (DoModal).
//
// Positions and sizes in a template are dialog units: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its height, so a
// dialog keeps its proportions in any font. Each control gets an object of its class
// (Controls.h, ListCtrl.h) until another object binds it (DDX_Control, SubclassDlgItem).
// Buttons IDOK and IDCANCEL run OnOK and OnCancel; Escape and closing the box run OnCancel.

#include <memory>
#include <string>

#include "mfc/Wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls to values; FALSE: values to controls
  BOOL m_bFail = FALSE;     // set by an exchange whose control is missing
};

// Binds control to the dialog's control id, once.
void DDX_Control(CDataExchange* dx, UINT id, CWnd& control);
void DDX_Text(CDataExchange* dx, UINT id, std::string& value);
void DDX_Check(CDataExchange* dx, UINT id, int& value);    // BST_* (Controls.h)
void DDX_CBIndex(CDataExchange* dx, UINT id, int& value);  // -1: no selection

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modeless. OnInitDialog runs before the dialog shows (with WS_VISIBLE in its template).
  // FALSE without the template or a display, or when a panel has no parent window.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Modal, owned by the parent given at construction (else the main window): runs until
  // EndDialog and answers its result; -1 without the template or a display.
  virtual INT_PTR DoModal();
  // Ends a modal dialog with result; hides a modeless one.
  void EndDialog(int result);
  // Runs DoDataExchange; FALSE when an exchange failed.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Dialog units to pixels, with this dialog's font.
  void MapDialogRect(RECT* rect) const;
  // The font's average character width and height in pixels: 4 horizontal and 8 vertical
  // dialog units.
  CSize GetDialogBaseUnits() const;
  UINT GetTemplateId() const;

 protected:
  // The controls exist: UpdateData(FALSE). Answer TRUE to give the first tab stop the focus.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx);
  virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK)
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  void OnClose() override;

 private:
  bool Build(UINT templateId, CWnd* parent, bool modal);
  struct SDialog;
  std::unique_ptr<SDialog> m_dialog;
};
