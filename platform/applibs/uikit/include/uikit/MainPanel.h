#pragma once
// The content of a main window: a panel from a dialog template that fills the frame, and the
// host of the program's persistence file (PersistHost.h): the file named by SetPersistFile is
// read in OnInitDialog, before the subclass's own set-up, written a moment after each change
// and when the panel ends.

#include <string>

#include "mfc/Dialog.h"
#include "uikit/PersistHost.h"

class CMainPanel : public CDialog {
 public:
  explicit CMainPanel(UINT templateId);
  ~CMainPanel() override;

  // In the constructor: the file (in the user's configuration folder for `program`) and the
  // object kept in it.
  void SetPersistFile(const char* program, const char* name, CXmlPersistent* object);
  CPersistHost& GetPersistHost() { return m_host; }
  // Writes a pending change now (and at the end); false with a message box when it fails.
  bool SaveNow();
  // What the last load said (a damaged file set aside); empty when nothing was wrong.
  const std::string& GetLoadMessage() const { return m_loadMessage; }

 protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  // Tells the user what went wrong with the file (a message box); tests may catch it.
  virtual void ReportPersistProblem(const std::string& message);

 private:
  void Changed();
  CPersistHost m_host;
  std::string m_loadMessage;
  bool m_saveFailed = false;
};
