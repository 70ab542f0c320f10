#pragma once
// The panels of the selected item: the conversion item (CConversionMediaPanel: its file, how
// its conversion stands, where it goes), its input file (CMediaFile2Panel: format, length,
// size; Preview) and the input's streams (CInputVideo2Panel).

#include <QPixmap>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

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
  // The shown file's picture (from its middle), once it has been read; null before.
  const QPixmap* GetPicture() const;

 protected:
  void OnBuild() override;
  void OnShowObject(CPersistObject* object) override;
  void OnDestroy() override;

 private:
  // Reads the picture of `path` on a thread of its own, which hands it to the window's thread.
  void ReadPicture(const std::string& path);
  void EndReading();

  QLabel* m_format = nullptr;
  QLabel* m_length = nullptr;
  QLabel* m_picture = nullptr;
  std::string m_picturePath;                  // the file the picture shown is of
  std::map<std::string, QPixmap> m_pictures;  // read already, by path
  std::thread m_reader;
  std::atomic<bool> m_stopReading{false};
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
