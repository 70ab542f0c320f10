#pragma once
// Feeding a QuickTime exporter as the input pins do: generated frames and sound from two
// threads of their own, and a listener that waits for the end of the export.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "quicktime/QuickTimeExporter.h"

struct SClip {
  WORD width = 64;
  WORD height = 48;
  double frameRate = 25.0;
  int frames = 25;
  bool video = true;
  bool audio = true;
  INT sampleRate = 44100;
  WORD channels = 2;
  bool endVideo = true;  // the pins' end of stream after the last sample
  bool endAudio = true;
};

// Records the exporter's broadcasts.
class CExportEnd : public CListener {
 public:
  bool ListenToMessage(LONG code, void* p, void* q) override;
  // Waits up to `ms` for a broadcast of `code`.
  bool WaitFor(LONG code, int ms);
  int Count(LONG code);

 private:
  std::mutex m_lock;
  std::condition_variable m_heard;
  std::vector<LONG> m_codes;
};

// Sets the clip's formats on the exporter and the output path; true when Start succeeded.
bool StartExport(CQuickTimeExporter& exporter, const SClip& clip, const std::string& path);

// Delivers the clip on two threads (pictures bottom-up, as the source pins give them) and
// ends each input as the clip says; Join waits for both.
class CClipFeed {
 public:
  CClipFeed(CQuickTimeExporter& exporter, const SClip& clip);
  ~CClipFeed() { Join(); }
  void Join();
  int Refused() const { return m_refused; }

 private:
  std::thread m_video;
  std::thread m_audio;
  std::atomic<int> m_refused{0};
};
