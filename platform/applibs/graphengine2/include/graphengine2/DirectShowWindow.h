#pragma once
// The video window: shows a file's pictures at their own pace, for a preview. Bound to a
// dialog's placeholder (SubclassDlgItem) it stays where the dialog put it; Preview opens a
// window of its own when it has none, so the pictures are seen whatever the placeholder's size.
//
// The pictures are decoded on a thread of the window's own and handed to the window's thread
// by handle; only the newest waits, so a slow display drops pictures rather than falling
// behind.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mfc/Wnd.h"

struct SMediaFileInfo;

class CDirectShowWindow : public CWnd {
 public:
  CDirectShowWindow();
  ~CDirectShowWindow() override;

  // A top-level window over owner (null: the main window), hidden until a preview starts.
  BOOL CreatePreview(CWnd* owner);
  // Plays path's pictures from the start, looping; false with `error` for a person when the
  // file has none to show.
  bool Preview(const std::string& path, std::string& error);
  void StopPreview();
  bool IsPreviewing() const { return m_thread.joinable(); }
  const std::string& PreviewPath() const { return m_path; }
  // Pictures shown since the preview started.
  int PicturesShown() const { return m_shown; }

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  void OnClose() override;
  void OnDestroy() override;

 private:
  struct SPicture;
  void Decode(const SMediaFileInfo& info);
  void ShowNewest();

  std::string m_path;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_newestLock;
  std::unique_ptr<SPicture> m_newest;  // under m_newestLock
  std::atomic<bool> m_posted{false};
  int m_shown = 0;
};
