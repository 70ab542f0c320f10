#pragma once
// The program's options: how many files convert at once and whether existing output files are
// replaced.

#include "mfc/Controls.h"
#include "mfc/Dialog.h"

class CPlonderData;

inline constexpr UINT IDC_SIMULTANEOUS = 2201;
inline constexpr UINT IDC_OVERWRITE = 2202;

class CProgramOptionsDialog : public CDialog {
 public:
  CProgramOptionsDialog(CWnd* parent, CPlonderData* data);

  // Shows the options of `data`; true when the user changed them (and they are in the data).
  static bool Prompt(CWnd* parent, CPlonderData* data);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CPlonderData* m_data;
  CComboBox m_simultaneous;
  CButton m_overwrite;
};
