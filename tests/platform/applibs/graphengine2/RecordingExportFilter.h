#pragma once
// A stand-in export filter for tests: two input pins ("Video In", "Audio In") that accept what
// the test allows, record what reaches them, and answer the export filters' interfaces. It
// writes a small file at its output path between the first pause and the stop, like an
// exporter would, and can hold one pin back until the other catches up, or fail on a sample.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/Streams.h"
#include "exportfilter/ExportInterfaces.h"

inline constexpr CLSID CLSID_RecordingExportFilter =
    MakeGuid("a3b1b7de-0c1e-4f6b-9d1e-5b6f0e7d2c11");

struct SRecordedSample {
  REFERENCE_TIME start = 0, stop = 0;
  LONG size = 0;
};

struct SRecordingRules {
  // Video subtypes accepted, in no order; the source's order decides which is taken.
  std::vector<GUID> videoSubtypes{MEDIASUBTYPE_I420};
  bool videoInfo2 = true;  // accept VIDEOINFOHEADER2 (else only VIDEOINFOHEADER)
  int maxChannels = 2;
  int audioRate = 0;  // 0: any
  // Holds a pin's sample while its start is this far ahead of the other pin's (0: never).
  REFERENCE_TIME holdAhead = 0;
  int failVideoAt = -1;   // refuse this video sample (0-based)
  int sampleDelayMs = 0;  // a slow exporter
  // Called on the streaming thread with each video sample's index, before it is kept.
  std::function<void(int index)> onVideoSample;
  bool keepFirstFrame = true;
  std::function<void(const std::string& path)> onFileName;  // called when the file's name is set
  // A stop that fails as a full disk does, with this as its error information (empty: none).
  std::string failStop;
};

class CRecordingExportFilter;

class CRecordingPin : public CBaseInputPin, public IExportProgress {
 public:
  CRecordingPin(CRecordingExportFilter* filter, bool video, HRESULT* phr);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT GetPosition(double* position) override;

  // Results (read after the run).
  std::vector<SRecordedSample> samples;
  std::vector<BYTE> firstFrame;
  int newSegments = 0;
  REFERENCE_TIME segmentStart = -1;
  bool ended = false;
  bool video;

 private:
  CRecordingExportFilter* m_filter;
  std::atomic<double> m_position{0};
};

class CRecordingExportFilter : public CBaseFilter,
                               public IFileSinkFilter,
                               public IExportSettings,
                               public IExportTags {
 public:
  explicit CRecordingExportFilter(const SRecordingRules& rules = {});
  ~CRecordingExportFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* pmt) override;
  HRESULT SetQuality(BYTE q) override;
  HRESULT GetQuality(BYTE* q) override;
  HRESULT SetVideoBitRate(DWORD r) override;
  HRESULT GetVideoBitRate(DWORD* r) override;
  HRESULT SetAudioBitRate(DWORD r) override;
  HRESULT GetAudioBitRate(DWORD* r) override;
  HRESULT SetTag(const char* name, const char* value) override;

  CRecordingPin* VideoIn() { return m_video.get(); }
  CRecordingPin* AudioIn() { return m_audio.get(); }
  const SRecordingRules& Rules() const { return m_rules; }

  // Called by the pins.
  void PinEnded();
  // Waits while `pin` is ahead of the other by more than the hold, unless stopping.
  void Gate(CRecordingPin* pin, REFERENCE_TIME start);
  void Advanced(CRecordingPin* pin, REFERENCE_TIME reached, bool ended);

  std::string path;
  BYTE quality = 100;
  DWORD videoBitRate = 0, audioBitRate = 0;
  std::map<std::string, std::string> tags;
  int starts = 0, stops = 0;

 private:
  CCritSec m_lock;
  SRecordingRules m_rules;
  std::unique_ptr<CRecordingPin> m_video, m_audio;
  std::mutex m_gateLock;
  std::condition_variable m_gateMoved;
  bool m_stopping = false;
  struct SGate {
    REFERENCE_TIME reached = 0;
    bool ended = false;
  } m_gates[2];
  int m_ended = 0;
  FILE* m_file = nullptr;
};
