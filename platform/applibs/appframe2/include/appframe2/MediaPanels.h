#pragma once
// The panels of the selected item: the conversion item (CConversionMediaPanel: its file, how
// its conversion stands, where it goes), its input file (CMediaFile2Panel: format, length,
// size; Preview) and the input's streams (CInputVideo2Panel).

#include <memory>
#include <string>

#include "uikit/Panel.h"

class QLabel;
class CDirectShowWindow;
class CPlonderFormatDecision;

class CConversionMediaPanel : public CPanel {
 public:
  // The decision that plans outputs, with its data: a change of the data shows the item again.
  void SetFormatDecision(CPlonderFormatDecision* decision);
  std::string GetEmptyText() const override;

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  CPlonderFormatDecision* m_decision = nullptr;  // not owned
  QLabel* m_file = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_output = nullptr;
};

class CMediaFile2Panel : public CPanel {
 public:
  CMediaFile2Panel();
  ~CMediaFile2Panel() override;
  // Plays the shown file's pictures in a preview window.
  void Preview();
  bool IsShowingObject() const { return GetObject() != nullptr; }
  CDirectShowWindow* GetPreviewWindow() const { return m_preview.get(); }

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  QLabel* m_format = nullptr;
  QLabel* m_length = nullptr;
  std::unique_ptr<CDirectShowWindow> m_preview;
};

class CInputVideo2Panel : public CPanel {
 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;

 private:
  QLabel* m_video = nullptr;
  QLabel* m_audio = nullptr;
};
