/*
 * Shows the program options in a modal dialog and stores them only on OK, so Cancel leaves the
 * settings as they were. The constructor registers the in-memory template, OnInitDialog fills the
 * controls and OnOK reads them back. The row selected in the job list is the job count itself,
 * with row 0 for automatic, so filling and reading depend on the same order.
 */
#include "appframe2/ProgramOptionsDialog.h"

#include <algorithm>

#include "graphengine2/DxTask.h"
#include "mediadata2/PlonderData.h"
#include "mfc/Resources.h"

namespace {

constexpr UINT kOptionsDialog = 30410;

constexpr SDialogControlResource kControls[] = {
    {EControlKind::Static, 0xFFFF, "Simultaneous conversions:", WS_VISIBLE, 7, 10, 100, 10},
    {EControlKind::ComboBox, IDC_SIMULTANEOUS, "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 110,
     8, 113, 80},
    {EControlKind::Static, 0xFFFF,
     "Automatic: as many as this machine has cores, where a list converts soonest; more at "
     "once only take more memory.",
     WS_VISIBLE, 7, 26, 216, 20},
    {EControlKind::Button, IDC_OVERWRITE, "Replace output files that exist already",
     WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 52, 216, 10},
    {EControlKind::Button, IDOK, "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 119, 72, 50, 14},
    {EControlKind::Button, IDCANCEL, "Cancel", WS_VISIBLE | WS_TABSTOP, 173, 72, 50, 14},
};
constexpr SDialogResource kDialogs[] = {{kOptionsDialog, "Options", DS_MODALFRAME | DS_SETFONT,
                                         "MS Shell Dlg", 8, 0, 0, 230, 93, kControls}};
constexpr SResourceSet kResources{.dialogs = kDialogs};

}  // namespace

CProgramOptionsDialog::CProgramOptionsDialog(CWnd* parent, CPlonderData* data)
    : CDialog(kOptionsDialog, parent), m_data(data) {
  AfxAddResources(&kResources);
}

bool CProgramOptionsDialog::Prompt(CWnd* parent, CPlonderData* data) {
  if (data == nullptr) return false;
  // A copy, so that OK without any change returns false.
  const SPlonderSettings before = data->GetSettings();
  CProgramOptionsDialog dialog(parent, data);
  return dialog.DoModal() == IDOK && !(data->GetSettings() == before);
}

BOOL CProgramOptionsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_simultaneous.SubclassDlgItem(IDC_SIMULTANEOUS, this);
  m_overwrite.SubclassDlgItem(IDC_OVERWRITE, this);
  m_simultaneous.AddString(("Automatic (" + std::to_string(CDxTask::DefaultJobs()) + ")").c_str());
  const int most = CDxTask::MostJobs();
  // Row n must mean n jobs. The template therefore has no CBS_SORT, which would put "10" before
  // "2".
  for (int n = 1; n <= most; ++n) m_simultaneous.AddString(std::to_string(n).c_str());
  const SPlonderSettings& settings = m_data->GetSettings();
  // A stored count above this machine's limit selects the last row: 16 with a limit of 8 gives row
  // 8.
  m_simultaneous.SetCurSel(std::min(settings.jobs, most));
  m_overwrite.SetCheck(settings.overwrite ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CProgramOptionsDialog::OnOK() {
  // Starting from the current settings keeps those that have no control here.
  SPlonderSettings settings = m_data->GetSettings();
  // Without a selection GetCurSel gives -1, which becomes 0, automatic.
  settings.jobs = std::max(m_simultaneous.GetCurSel(), 0);
  settings.overwrite = m_overwrite.GetCheck() == BST_CHECKED;
  m_data->SetSettings(settings);
  CDialog::OnOK();
}
