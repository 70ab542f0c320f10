#pragma once
// The common class of every export filter: a video and an audio input pin, no output;
// what arrives is written into one file by the engine's exporter. The engine's filter
// class supplies the exporter (GetExporter) and may answer interfaces of its own first.
//
// Threads: the graph's thread pauses, runs and stops under the filter lock; the
// application's thread calls the custom interfaces without it; each pin's streaming
// thread calls the format helpers, the exporter's delivery and PinEnded.

#include <atomic>
#include <memory>

#include "dshow/CritSec.h"
#include "dshow/PosPassThru.h"
#include "exportfilter/AudioInputPin.h"
#include "exportfilter/ExportInterfaces.h"
#include "exportfilter/ExportTags.h"
#include "exportfilter/MediaExporter.h"
#include "exportfilter/MultiInputFilter.h"
#include "exportfilter/VideoInputPin.h"
#include "tags/TagMaps.h"

class CExportFilter : public CMultiInputFilter, public IFileSinkFilter, public IExportSettings {
 public:
  CExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~CExportFilter() override;

  DECLARE_IUNKNOWN
  // Seeking, then progress (from a pin), then IFileSinkFilter, IExportSettings,
  // IExportTags, then the filter base.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Two pins, created on first need.
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }

  // Pause from stopped starts the export; a failed start fails the pause (the filter
  // stays paused). Stop finishes the export whatever the state.
  HRESULT Pause() override;
  HRESULT Stop() override;

  virtual void EnsurePins();
  // The video pin "Video In", then the audio pin "Audio In", sharing the filter lock.
  virtual void CreatePins();
  // The engine's exporter, created on the first call and kept; null when it cannot be
  // made. The base has none.
  virtual CMediaExporter* GetExporter() { return m_exporter.get(); }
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

  // For the pins: false (or nothing) without an exporter.
  bool QueryVideoFormat(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                        double aspectRatio);
  bool QueryAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample);
  void SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                      double aspectRatio);
  void SetAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample);

  CVideoInputPin* VideoPin() const { return m_videoPin.get(); }
  CAudioInputPin* AudioPin() const { return m_audioPin.get(); }
  CExportTags& Tags() { return m_tags; }
  const char* OutputPath() const { return m_outputPath; }

 protected:
  // The connected video pin, else the audio pin (pins created first).
  CExportInputPin* ProgressPin();

  CExportTags m_tags;
  CCritSec m_filterLock;
  CTagMaps m_tagMaps;
  // Guards the lazy creation of the pins and the seeking pass-through.
  CCriticalSection m_createLock;
  std::atomic<bool> m_pinsCreated{false};
  std::unique_ptr<CPosPassThru> m_passThru;
  char m_outputPath[MAX_PATH] = {};  // ANSI text
  std::unique_ptr<CMediaExporter> m_exporter;
  std::unique_ptr<CVideoInputPin> m_videoPin;
  std::unique_ptr<CAudioInputPin> m_audioPin;
};
