#include "RecordingExportFilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "com/ComMemory.h"
#include "win32/Text.h"

CRecordingPin::CRecordingPin(CRecordingExportFilter* filter, bool isVideo, HRESULT* phr)
    : CBaseInputPin(isVideo ? "rec video" : "rec audio", filter, filter->FilterLock(), phr,
                    isVideo ? u"Video In" : u"Audio In"),
      video(isVideo),
      m_Filter(filter) {}

HRESULT CRecordingPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IExportProgress) return GetInterface(static_cast<IExportProgress*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CRecordingPin::CheckMediaType(const CMediaType* mt) {
  const SRecordingRules& r = m_Filter->Rules();
  if (!mt || !mt->pbFormat) return E_FAIL;
  if (video) {
    if (mt->majortype != MEDIATYPE_Video) return E_FAIL;
    if (mt->formattype == FORMAT_VideoInfo2 && !r.videoInfo2) return E_FAIL;
    if (mt->formattype != FORMAT_VideoInfo2 && mt->formattype != FORMAT_VideoInfo) return E_FAIL;
    return std::find(r.videoSubtypes.begin(), r.videoSubtypes.end(), mt->subtype) != r.videoSubtypes.end() ? S_OK
                                                                                                            : E_FAIL;
  }
  if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < 18) return E_FAIL;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, mt->pbFormat, sizeof(wfx));
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 || wfx.nChannels > r.maxChannels) return E_FAIL;
  if (r.audioRate && static_cast<int>(wfx.nSamplesPerSec) != r.audioRate) return E_FAIL;
  return S_OK;
}

HRESULT CRecordingPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  m_Filter->Gate(this, start);
  if (IsFlushing() || IsStopped()) return S_FALSE;
  if (video && m_Filter->Rules().failVideoAt == static_cast<int>(samples.size())) return E_FAIL;
  if (m_Filter->Rules().sampleDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_Filter->Rules().sampleDelayMs));
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetActualDataLength();
  if (video && samples.empty() && m_Filter->Rules().keepFirstFrame) firstFrame.assign(data, data + size);
  samples.push_back({start, stop, size});
  m_Position = std::max(start, stop) / 1e7;
  m_Filter->Advanced(this, stop, false);
  return S_OK;
}

HRESULT CRecordingPin::EndOfStream() {
  ended = true;
  m_Filter->Advanced(this, -1, true);
  m_Filter->PinEnded();
  return S_OK;
}

HRESULT CRecordingPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  m_Filter->Advanced(this, -1, false);
  return hr;
}

HRESULT CRecordingPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  ++newSegments;
  segmentStart = tStart;
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CRecordingPin::Active() {
  ended = false;
  m_Filter->Advanced(this, 0, false);
  return CBaseInputPin::Active();
}

HRESULT CRecordingPin::Inactive() { return CBaseInputPin::Inactive(); }

HRESULT CRecordingPin::GetPosition(double* position) {
  if (!position) return E_POINTER;
  *position = m_Position;
  return S_OK;
}

CRecordingExportFilter::CRecordingExportFilter(const SRecordingRules& rules)
    : CBaseFilter("recording export", nullptr, &m_Lock, CLSID_RecordingExportFilter), m_Rules(rules) {
  HRESULT hr = S_OK;
  m_Video = std::make_unique<CRecordingPin>(this, true, &hr);
  m_Audio = std::make_unique<CRecordingPin>(this, false, &hr);
}

CRecordingExportFilter::~CRecordingExportFilter() {
  if (m_File) fclose(m_File);
}

HRESULT CRecordingExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IExportSettings) return GetInterface(static_cast<IExportSettings*>(this), ppv);
  if (riid == IID_IExportTags) return GetInterface(static_cast<IExportTags*>(this), ppv);
  if (riid == IID_IExportProgress)
    return (m_Video->IsConnected() ? m_Video.get() : m_Audio.get())->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CRecordingExportFilter::GetPin(int n) {
  return n == 0 ? static_cast<CBasePin*>(m_Video.get()) : n == 1 ? m_Audio.get() : nullptr;
}

HRESULT CRecordingExportFilter::Pause() {
  CAutoLock hold(&m_Lock);
  bool wasStopped = IsStopped();
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !wasStopped) return hr;
  {
    std::lock_guard<std::mutex> g(m_GateLock);
    m_Stopping = false;
    m_Ended = 0;
  }
  ++starts;
  m_File = fopen(path.c_str(), "wb");
  if (!m_File) return E_FAIL;
  fputs("partial", m_File);
  fflush(m_File);
  return hr;
}

HRESULT CRecordingExportFilter::Stop() {
  {
    std::lock_guard<std::mutex> g(m_GateLock);
    m_Stopping = true;
  }
  m_GateMoved.notify_all();
  CAutoLock hold(&m_Lock);
  if (m_File) {
    ++stops;
    fputs(" recorded\n", m_File);
    fclose(m_File);
    m_File = nullptr;
  }
  return CBaseFilter::Stop();
}

void CRecordingExportFilter::PinEnded() {
  int connected = (m_Video->IsConnected() ? 1 : 0) + (m_Audio->IsConnected() ? 1 : 0);
  bool complete;
  {
    std::lock_guard<std::mutex> g(m_GateLock);
    complete = ++m_Ended == connected;
  }
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CRecordingExportFilter::Gate(CRecordingPin* pin, REFERENCE_TIME start) {
  if (m_Rules.holdAhead <= 0) return;
  CRecordingPin* other = pin == m_Video.get() ? m_Audio.get() : m_Video.get();
  if (!other->IsConnected()) return;
  std::unique_lock<std::mutex> g(m_GateLock);
  m_GateMoved.wait(g, [&] {
    const SGate& o = m_Gates[other->video ? 0 : 1];
    return m_Stopping || o.ended || pin->IsFlushing() || start <= o.reached + m_Rules.holdAhead;
  });
}

void CRecordingExportFilter::Advanced(CRecordingPin* pin, REFERENCE_TIME reached, bool ended) {
  {
    std::lock_guard<std::mutex> g(m_GateLock);
    SGate& gate = m_Gates[pin->video ? 0 : 1];
    if (reached >= 0) gate.reached = reached;
    if (reached == 0) gate.ended = false;
    if (ended) gate.ended = true;
  }
  m_GateMoved.notify_all();
}

HRESULT CRecordingExportFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  path = AnsiFromWide(std::u16string_view(name));
  if (m_Rules.onFileName) m_Rules.onFileName(path);
  return S_OK;
}

HRESULT CRecordingExportFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  std::u16string w = WideFromAnsi(path);
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(w.begin(), w.end(), out);
  out[w.size()] = 0;
  *name = out;
  return S_OK;
}

HRESULT CRecordingExportFilter::SetQuality(BYTE q) {
  quality = q;
  return S_OK;
}
HRESULT CRecordingExportFilter::GetQuality(BYTE* q) {
  if (!q) return E_POINTER;
  *q = quality;
  return S_OK;
}
HRESULT CRecordingExportFilter::SetVideoBitRate(DWORD r) {
  videoBitRate = r;
  return S_OK;
}
HRESULT CRecordingExportFilter::GetVideoBitRate(DWORD* r) {
  if (!r) return E_POINTER;
  *r = videoBitRate;
  return S_OK;
}
HRESULT CRecordingExportFilter::SetAudioBitRate(DWORD r) {
  audioBitRate = r;
  return S_OK;
}
HRESULT CRecordingExportFilter::GetAudioBitRate(DWORD* r) {
  if (!r) return E_POINTER;
  *r = audioBitRate;
  return S_OK;
}
HRESULT CRecordingExportFilter::SetTag(const char* name, const char* value) {
  if (name && value && *name) tags[name] = value;
  return S_OK;
}
