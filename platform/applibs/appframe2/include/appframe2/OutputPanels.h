#pragma once
// The panels of what becomes of the files: where they go (CSaveDir2Panel), the tags written
// into each (CMusicOptionPanel) and which media library each finished file is handed to
// (CSyncOptionPanel). Each shows the conversion data (CPlonderData).

#include "mfc/Controls.h"
#include "uikit/Panel.h"

class CSaveDir2Panel : public CPanel {
 public:
  // musicFolder: without a folder set, files go to the user's music folder rather than the
  // videos folder.
  explicit CSaveDir2Panel(bool musicFolder);
  // Asks for the folder with a picker.
  void Browse();
  void OpenFolder();

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  bool m_musicFolder;
  CEdit m_folder;
  CButton m_browse;
  CButton m_open;
};

class CMusicOptionPanel : public CPanel {
 public:
  CMusicOptionPanel();

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  void Edited();
  CEdit m_artist;
  CEdit m_album;
  CEdit m_genre;
  bool m_showing = false;
};

class CSyncOptionPanel : public CPanel {
 public:
  CSyncOptionPanel();

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  CComboBox m_sync;
};
