#include "uikit/MainPanel.h"

namespace {
// The pause after a change before it is written: a run of changes is written once.
constexpr UINT_PTR kSaveTimer = 0x5A5E;
constexpr UINT kSaveDelayMs = 400;
}  // namespace

CMainPanel::CMainPanel(UINT templateId) : CDialog(templateId) {}

CMainPanel::~CMainPanel() = default;

void CMainPanel::SetPersistFile(const char* program, const char* name, CXmlPersistent* object) {
  m_host.Attach(program != nullptr ? program : "", name != nullptr ? name : "", object);
  if (object != nullptr) object->SetChangeHandler([this] { Changed(); });
}

BOOL CMainPanel::OnInitDialog() {
  const BOOL focus = CDialog::OnInitDialog();
  if (m_host.GetObject() != nullptr && !m_host.Load(m_loadMessage)) {
    // After the window shows, so the message has its owner.
    const std::string message = m_loadMessage;
    PostCall([this, message] { ReportPersistProblem(message); });
  }
  return focus;
}

void CMainPanel::Changed() {
  m_host.MarkChanged();
  if (GetSafeHwnd() != nullptr) SetTimer(kSaveTimer, kSaveDelayMs);
}

void CMainPanel::OnTimer(UINT_PTR id) {
  if (id != kSaveTimer) return CDialog::OnTimer(id);
  KillTimer(kSaveTimer);
  SaveNow();
}

bool CMainPanel::SaveNow() {
  std::string error;
  if (m_host.SaveIfChanged(error)) {
    m_saveFailed = false;
    return true;
  }
  // Said once until a save succeeds again, not after every change.
  if (!m_saveFailed) ReportPersistProblem("The conversion list cannot be saved: " + error);
  m_saveFailed = true;
  return false;
}

void CMainPanel::OnDestroy() {
  KillTimer(kSaveTimer);
  std::string error;
  m_host.SaveIfChanged(error);
  CDialog::OnDestroy();
}

void CMainPanel::ReportPersistProblem(const std::string& message) {
  MessageBox(message.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}
