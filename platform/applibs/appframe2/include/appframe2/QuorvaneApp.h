#pragma once
// The maker's application bases: CQuorvaneApp (the web-site command) and CQuorvaneEncodingApp
// (one running copy, the About box, help, and the lists of what this build reads and
// decodes). The program maps its own command ids to these operations; the standard About
// (ID_APP_ABOUT) and help (ID_HELP_FINDER) commands are mapped here.

#include <memory>
#include <string>

#include "mfc/WinApp.h"

class CQuorvaneApp : public CWinApp {
 public:
  // A null name: as CWinApp takes it.
  explicit CQuorvaneApp(LPCSTR appName = nullptr);
  // No network is used: says so and what this build uses, and opens nothing.
  virtual void Web();
};

class CQuorvaneEncodingApp : public CQuorvaneApp {
 public:
  explicit CQuorvaneEncodingApp(LPCSTR appName = nullptr);
  ~CQuorvaneEncodingApp() override;

  // With a limit of one copy, a second copy started while the first runs is refused with a
  // message (the two would overwrite each other's saved list).
  BOOL InitInstance() override;
  int ExitInstance() override;

  // The string-table entry of the About box's text.
  void SetAboutTextId(UINT id) { m_aboutTextId = id; }
  // The program's version, which About shows after its text.
  void SetVersion(std::string version) { m_version = std::move(version); }
  // How many copies of the program may run at once for one user; 0 is no limit.
  void SetMaxInstances(int count) { m_maxInstances = count; }
  UINT GetAboutTextId() const { return m_aboutTextId; }
  int GetMaxInstances() const { return m_maxInstances; }

  void ManageVideoDecoders();
  void ManageAudioDecoders();
  void ManageFileParsers();
  void About();
  // The help page shipped beside the program ("<program title>.html").
  void ShowHelp();
  std::string GetHelpPath() const;

 private:
  UINT m_aboutTextId = 0;
  std::string m_version;
  int m_maxInstances = 0;
  int m_instanceLock = -1;
};
