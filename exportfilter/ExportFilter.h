#pragma once
// The common class of every export filter: a video and an audio input pin, no output;
// what arrives is written into one file by the engine's exporter. The engine's filter
// class says which exporter it makes (NewExporter), may attach something of its own to it
// (AttachToExporter, such as a listener) and may answer interfaces of its own first; the
// base creates the exporter once, on first need, whichever thread asks first.
//
// Threads: the graph's thread pauses, runs and stops under the filter lock; the
// application's thread calls the custom interfaces without it; each pin's streaming
// thread calls the format helpers, the exporter's delivery and PinEnded.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dshow/CritSec.h"
#include "dshow/PosPassThru.h"
#include "exportfilter/AudioInputPin.h"
#include "exportfilter/ExportInterfaces.h"
#include "exportfilter/ExportTags.h"
#include "exportfilter/MediaExporter.h"
#include "exportfilter/MultiInputFilter.h"
#include "exportfilter/VideoInputPin.h"
#include "tags/TagMaps.h"

class CExportFilter : public CMultiInputFilter,
                      public IFileSinkFilter,
                      public IExportSettings,
                      public IExportNotes {
 public:
  CExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~CExportFilter() override;

  DECLARE_IUNKNOWN
  // Seeking, then progress (from a pin), then IFileSinkFilter, IExportSettings,
  // IExportTags, IExportNotes, then the filter base.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Two pins, created on first need.
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }

  // Pause from stopped starts the export; a failed start fails the pause (the filter
  // stays paused). Stop finishes the export whatever the state, and fails when the export
  // failed at any point: its file is then not complete.
  HRESULT Pause() override;
  HRESULT Stop() override;
  // Paused after running, the filter holds its pins' deliveries until it runs again, and its
  // engine's waits for media are suspended (CMediaExporter::SetSuspended): a pause of any
  // length ends in the file a run without one would have made.
  HRESULT Run(REFERENCE_TIME start) override;
  // For the pins, before a delivery: waits while the filter holds deliveries; false when it
  // stops meanwhile (the delivery is then not made).
  bool WaitWhileHeld();

  // A failed call of the filter or its pins ends here: the export's own failure, when the
  // exporter recorded one (the first since the start; a full disk on a streaming thread is
  // kept so), else `hr` with `otherwise`, becomes the result and the calling thread's error
  // information.
  HRESULT ReportFailure(HRESULT hr, const char* otherwise);
  // The export's failure since its start, S_OK while there is none.
  HRESULT ExportFailure() const;

  virtual void EnsurePins();
  // The video pin "Video In", then the audio pin "Audio In", sharing the filter lock.
  virtual void CreatePins();
  // The engine's exporter, created on the first call (NewExporter, then AttachToExporter)
  // and kept for the filter's life; null while it cannot be made. Any thread may call it.
  CMediaExporter* GetExporter();
  virtual bool StartExport();
  virtual void FinishExport();

  // IFileSinkFilter. A path that does not fit MAX_PATH bytes in the system code page is
  // refused (the stored one stays); the media type is ignored.
  HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IExportSettings: E_FAIL without an exporter, E_POINTER for a null out pointer.
  HRESULT SetQuality(BYTE quality) override;
  HRESULT GetQuality(BYTE* quality) override;
  HRESULT SetVideoBitRate(DWORD bitRate) override;
  HRESULT GetVideoBitRate(DWORD* bitRate) override;
  HRESULT SetAudioBitRate(DWORD bitRate) override;
  HRESULT GetAudioBitRate(DWORD* bitRate) override;

  // IExportNotes: the exporter's notes; S_FALSE without an exporter or notes.
  HRESULT GetNotes(char* buffer, DWORD* size) override;

  // For the pins: false (or nothing) without an exporter.
  bool QueryVideoFormat(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                        double aspectRatio);
  bool QueryAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample);
  void SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                      double aspectRatio);
  // The exact frame rate beside the rounded one, set just before SetVideoFormat.
  void SetExactFrameRate(const ExactFrameRate& rate);
  // What the pictures' numbers mean, set just before SetVideoFormat.
  void SetVideoColour(const VideoColour& colour);
  void SetAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample);

  CVideoInputPin* VideoPin() const { return m_videoPin.get(); }
  CAudioInputPin* AudioPin() const { return m_audioPin.get(); }
  CExportTags& Tags() { return m_tags; }
  const char* OutputPath() const { return m_outputPath; }

 protected:
  // Hook: a new exporter of the engine's kind; null when it cannot be allocated (the base
  // makes none). Runs under the creation lock, once per filter unless it answers null, and
  // must not call GetExporter.
  virtual std::unique_ptr<CMediaExporter> NewExporter() { return nullptr; }
  // Hook: connects what the filter keeps attached to its exporter for the exporter's whole
  // life (a listener, the export type), before any other thread can reach the exporter.
  // Runs under the creation lock, right after NewExporter. The base attaches nothing.
  virtual void AttachToExporter(CMediaExporter& exporter) { (void)exporter; }

  // The exporter if it was created, without creating it.
  CMediaExporter* CreatedExporter() const;
  // Finishes and frees the exporter now, for a filter whose own members the exporter uses
  // while it closes (the FFmpeg filters' bridge): called first in that filter's destructor.
  // No exporter is made again afterwards.
  void DestroyExporter();

  // The connected video pin, else the audio pin (pins created first).
  CExportInputPin* ProgressPin();

  CExportTags m_tags;
  CCritSec m_filterLock;
  CTagMaps m_tagMaps;
  // Guards the lazy creation of the pins, the exporter and the seeking pass-through. Each
  // lazily created member is read without it once its flag says it exists.
  CCriticalSection m_createLock;
  std::atomic<bool> m_pinsCreated{false};
  std::unique_ptr<CPosPassThru> m_passThru;
  char m_outputPath[MAX_PATH] = {};  // ANSI text
  std::unique_ptr<CVideoInputPin> m_videoPin;
  std::unique_ptr<CAudioInputPin> m_audioPin;

 private:
  // Lets the held deliveries go: on, or not at all when `stopping`.
  void Release(bool stopping);

  std::atomic<bool> m_exporterCreated{false};
  std::unique_ptr<CMediaExporter> m_exporter;
  // The pins' deliveries held while paused after running; its own lock, never the filter's,
  // as a held delivery waits on a streaming thread.
  std::mutex m_holdLock;
  std::condition_variable m_released;
  bool m_held = false;
  bool m_stopping = false;
};
