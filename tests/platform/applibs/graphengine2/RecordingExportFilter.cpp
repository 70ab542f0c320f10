/*
 * Stands at the end of a filter graph and notes the times and size of each sample it accepts,
 * writing only a short marker text to its output file. SetFileName has to come before Pause,
 * because leaving the stopped state opens that file; Stop completes and closes it. The two pins
 * share their progress through m_gates under m_gateLock: Gate holds back a pin that is too far
 * ahead, and Advanced wakes it. When every connected pin has ended, the filter sends EC_COMPLETE.
 * The rules given to the constructor choose accepted formats, delays and planned failures.
 */
#include "RecordingExportFilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "com/ComMemory.h"
#include "com/ErrorInfo.h"
#include "win32/Text.h"

CRecordingPin::CRecordingPin(CRecordingExportFilter* filter, bool isVideo, HRESULT* phr)
    : CBaseInputPin(isVideo ? "rec video" : "rec audio", filter, filter->FilterLock(), phr,
                    isVideo ? u"Video In" : u"Audio In"),
      video(isVideo),
      m_filter(filter) {}

HRESULT CRecordingPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IExportProgress) return GetInterface(static_cast<IExportProgress*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts only what the rules allow, so a test can force the graph to convert. VideoInfo2 needs
// its own permission, and the subtype must be in the list.
HRESULT CRecordingPin::CheckMediaType(const CMediaType* mt) {
  const SRecordingRules& r = m_filter->Rules();
  if (!mt || !mt->pbFormat) return E_FAIL;
  if (video) {
    if (mt->majortype != MEDIATYPE_Video) return E_FAIL;
    if (mt->formattype == FORMAT_VideoInfo2 && !r.videoInfo2) return E_FAIL;
    if (mt->formattype != FORMAT_VideoInfo2 && mt->formattype != FORMAT_VideoInfo) return E_FAIL;
    return std::find(r.videoSubtypes.begin(), r.videoSubtypes.end(), mt->subtype) !=
                   r.videoSubtypes.end()
               ? S_OK
               : E_FAIL;
  }
  // 18 bytes is the size of WAVEFORMATEX, so the copy below stays inside the format block.
  if (mt->majortype != MEDIATYPE_Audio || mt->formattype != FORMAT_WaveFormatEx ||
      mt->cbFormat < 18)
    return E_FAIL;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, mt->pbFormat, sizeof(wfx));
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 ||
      wfx.nChannels > r.maxChannels)
    return E_FAIL;
  // A rule of 0 accepts any sample rate.
  if (r.audioRate && static_cast<int>(wfx.nSamplesPerSec) != r.audioRate) return E_FAIL;
  return S_OK;
}

HRESULT CRecordingPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  // May block until the other pin catches up, and comes before the sample is recorded, so a
  // waiting sample is not yet counted.
  m_filter->Gate(this, start);
  // The wait also ends on a flush or a stop, so the state is checked again; such a sample is
  // dropped.
  if (IsFlushing() || IsStopped()) return S_FALSE;
  // The list does not hold this sample yet, so its size is the sample's index from 0: failVideoAt
  // = 3 refuses the fourth.
  if (video && m_filter->Rules().failVideoAt == static_cast<int>(samples.size())) return E_FAIL;
  if (video && m_filter->Rules().onVideoSample)
    m_filter->Rules().onVideoSample(static_cast<int>(samples.size()));
  if (m_filter->Rules().sampleDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(m_filter->Rules().sampleDelayMs));
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetActualDataLength();
  if (video && samples.empty() && m_filter->Rules().keepFirstFrame)
    firstFrame.assign(data, data + size);
  samples.push_back({start, stop, size});
  m_position = std::max(start, stop) / 1e7;
  // Reports the end time of the sample, which may release the other pin from Gate.
  m_filter->Advanced(this, stop, false);
  return S_OK;
}

HRESULT CRecordingPin::EndOfStream() {
  ended = true;
  // The gate is marked as ended first, so the other pin no longer waits for a stream that brings
  // nothing more. The -1 leaves the reached time as it was.
  m_filter->Advanced(this, -1, true);
  m_filter->PinEnded();
  return S_OK;
}

HRESULT CRecordingPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  // Changes no progress and only wakes the waiters. The base call comes first, so that a pin held
  // in Gate then finds itself flushing and leaves.
  m_filter->Advanced(this, -1, false);
  return hr;
}

HRESULT CRecordingPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  ++newSegments;
  segmentStart = tStart;
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CRecordingPin::Active() {
  ended = false;
  // Time 0 also clears the ended mark, so a second run does not begin with the gate left open by
  // the first.
  m_filter->Advanced(this, 0, false);
  return CBaseInputPin::Active();
}

HRESULT CRecordingPin::Inactive() { return CBaseInputPin::Inactive(); }

HRESULT CRecordingPin::GetPosition(double* position) {
  if (!position) return E_POINTER;
  *position = m_position;
  return S_OK;
}

CRecordingExportFilter::CRecordingExportFilter(const SRecordingRules& rules)
    : CBaseFilter("recording export", nullptr, &m_lock, CLSID_RecordingExportFilter),
      m_rules(rules) {
  HRESULT hr = S_OK;
  m_video = std::make_unique<CRecordingPin>(this, true, &hr);
  m_audio = std::make_unique<CRecordingPin>(this, false, &hr);
}

CRecordingExportFilter::~CRecordingExportFilter() {
  if (m_file) fclose(m_file);
}

HRESULT CRecordingExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IExportSettings) return GetInterface(static_cast<IExportSettings*>(this), ppv);
  if (riid == IID_IExportTags) return GetInterface(static_cast<IExportTags*>(this), ppv);
  // Progress comes from the video pin when it is connected, otherwise from the audio pin.
  if (riid == IID_IExportProgress)
    return (m_video->IsConnected() ? m_video.get() : m_audio.get())
        ->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CRecordingExportFilter::GetPin(int n) {
  return n == 0 ? static_cast<CBasePin*>(m_video.get()) : n == 1 ? m_audio.get() : nullptr;
}

HRESULT CRecordingExportFilter::Pause() {
  CAutoLock hold(&m_lock);
  bool wasStopped = IsStopped();
  HRESULT hr = CBaseFilter::Pause();
  // Only leaving the stopped state begins a recording. Pausing a running graph returns here and
  // keeps the open file.
  if (FAILED(hr) || !wasStopped) return hr;
  {
    std::lock_guard<std::mutex> g(m_gateLock);
    m_stopping = false;
    m_ended = 0;
  }
  ++starts;
  m_file = fopen(path.c_str(), "wb");
  if (!m_file) return E_FAIL;
  // Flushed at once so that the text is on disk during the run. Stop adds the rest, and a finished
  // file reads "partial recorded".
  fputs("partial", m_file);
  fflush(m_file);
  return hr;
}

HRESULT CRecordingExportFilter::Stop() {
  {
    // Set and announced before m_lock is taken, so that a streaming thread waiting in Gate is let
    // go before the filter stops.
    std::lock_guard<std::mutex> g(m_gateLock);
    m_stopping = true;
  }
  m_gateMoved.notify_all();
  CAutoLock hold(&m_lock);
  // An open file marks a recording in progress, so a repeated Stop neither counts nor writes
  // again.
  if (m_file) {
    ++stops;
    fputs(" recorded\n", m_file);
    fclose(m_file);
    m_file = nullptr;
  }
  const HRESULT hr = CBaseFilter::Stop();
  // The planned failure is reported after the base class has stopped, so the filter is stopped
  // even though the caller gets an error.
  if (!m_rules.failStop.empty())
    return SetErrorDescription(HRESULT_FROM_WIN32(ERROR_DISK_FULL), m_rules.failStop);
  return hr;
}

void CRecordingExportFilter::PinEnded() {
  int connected = (m_video->IsConnected() ? 1 : 0) + (m_audio->IsConnected() ? 1 : 0);
  bool complete;
  {
    std::lock_guard<std::mutex> g(m_gateLock);
    // Counting under the lock lets just one pin see the full number. With two connected pins the
    // first call makes 1 and the second makes 2, which sends the event.
    complete = ++m_ended == connected;
  }
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CRecordingExportFilter::Gate(CRecordingPin* pin, REFERENCE_TIME start) {
  if (m_rules.holdAhead <= 0) return;
  CRecordingPin* other = pin == m_video.get() ? m_audio.get() : m_video.get();
  if (!other->IsConnected()) return;
  std::unique_lock<std::mutex> g(m_gateLock);
  // With holdAhead at 5,000,000 and the other pin at 10,000,000, a sample starting at 15,000,000
  // passes and a later one waits. Stopping, flushing or the other stream's end also releases it.
  m_gateMoved.wait(g, [&] {
    const SGate& o = m_gates[other->video ? 0 : 1];
    return m_stopping || o.ended || pin->IsFlushing() || start <= o.reached + m_rules.holdAhead;
  });
}

// A negative time leaves the progress alone, and 0 begins a new run. Waiters are woken every time,
// since flags outside the gate may have changed too.
void CRecordingExportFilter::Advanced(CRecordingPin* pin, REFERENCE_TIME reached, bool ended) {
  {
    std::lock_guard<std::mutex> g(m_gateLock);
    SGate& gate = m_gates[pin->video ? 0 : 1];
    if (reached >= 0) gate.reached = reached;
    if (reached == 0) gate.ended = false;
    if (ended) gate.ended = true;
  }
  m_gateMoved.notify_all();
}

HRESULT CRecordingExportFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  path = AnsiFromWide(std::u16string_view(name));
  if (m_rules.onFileName) m_rules.onFileName(path);
  return S_OK;
}

HRESULT CRecordingExportFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  std::u16string w = WideFromAnsi(path);
  // One extra character holds the closing zero. The memory passes to the caller, who frees it with
  // CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(w.begin(), w.end(), out);
  out[w.size()] = 0;
  *name = out;
  return S_OK;
}

// The settings are just stored and given back unchanged, with no range check.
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
  // A null argument or an empty name is ignored, yet still returns S_OK. Setting a name again
  // replaces its value.
  if (name && value && *name) tags[name] = value;
  return S_OK;
}
