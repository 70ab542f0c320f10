/*
 * Runs an export as the states of a DirectShow filter: leaving the stopped state starts the
 * exporter on the stored path, and Stop hands it the tags and closes it. Pins, exporter and
 * seeking helper are made on first need under one creation lock, and atomic flags let later calls
 * for the pins and the exporter skip that lock. Settings and formats are not kept here but passed
 * on to the exporter, which they create if need be. A second, separate lock guards the hold that
 * keeps streaming threads waiting during a pause.
 */
#include "exportfilter/ExportFilter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "com/ComMemory.h"
#include "com/ErrorInfo.h"
#include "dshow/Uuids.h"
#include "win32/Text.h"

namespace {
constexpr char kPassThroughName[] = "QuickTime Export Pass Through";
}

CExportFilter::CExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CMultiInputFilter(name, outer, &m_filterLock, clsid, phr), m_tags(GetOwner()) {}

// The pins go first, so neither is left to deliver while the exporter closes. If a derived
// destructor has already called DestroyExporter, the call here finds no exporter and does nothing
// more.
CExportFilter::~CExportFilter() {
  m_audioPin.reset();
  m_videoPin.reset();
  DestroyExporter();
  m_passThru.reset();
}

CMediaExporter* CExportFilter::GetExporter() {
  // The graph's, the application's and the streaming threads may all ask first.
  if (m_exporterCreated.load(std::memory_order_acquire)) return m_exporter.get();
  CCriticalSectionLock lock(m_createLock, true);
  // Checked again under the lock, because another thread may have made the exporter between the
  // first check and this one.
  if (!m_exporterCreated.load(std::memory_order_relaxed)) {
    std::unique_ptr<CMediaExporter> exporter = NewExporter();
    // The flag stays clear on this path, so the next call tries again.
    if (!exporter) return nullptr;
    AttachToExporter(*exporter);
    m_exporter = std::move(exporter);
    // Set last: a thread that reads true without the lock also sees the stored pointer and
    // everything AttachToExporter did.
    m_exporterCreated.store(true, std::memory_order_release);
  }
  return m_exporter.get();
}

CMediaExporter* CExportFilter::CreatedExporter() const {
  return m_exporterCreated.load(std::memory_order_acquire) ? m_exporter.get() : nullptr;
}

void CExportFilter::DestroyExporter() {
  std::unique_ptr<CMediaExporter> exporter;
  {
    CCriticalSectionLock lock(m_createLock, true);
    exporter = std::move(m_exporter);
    // Left set: a call during the filter's destruction finds no exporter rather than
    // making a new one.
    m_exporterCreated.store(true, std::memory_order_release);
  }
  // Stop runs after the creation lock is released, so a long close does not block threads that
  // need that lock. The exporter is freed when the local pointer goes out of scope.
  if (exporter) exporter->Stop();
}

HRESULT CExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;

  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    // ProgressPin may take this same lock again through EnsurePins when the pins do not exist yet,
    // so the lock has to be one its own thread can re-enter.
    CCriticalSectionLock lock(m_createLock, true);
    if (!m_passThru) {
      IPin* pin = ProgressPin();
      HRESULT hr = S_OK;
      std::unique_ptr<CPosPassThru> passThru(
          new (std::nothrow) CPosPassThru(kPassThroughName, GetOwner(), &hr, pin));
      if (!passThru) return E_OUTOFMEMORY;
      // The member is still null here and the local pointer frees the failed object, so a later
      // query starts afresh.
      if (FAILED(hr)) return hr;
      m_passThru = std::move(passThru);
    }
    return m_passThru->NonDelegatingQueryInterface(riid, ppv);
  }
  // The pin is chosen anew at each query, unlike the seeking helper, which keeps the pin it was
  // built with.
  if (riid == IID_IExportProgress) return ProgressPin()->NonDelegatingQueryInterface(riid, ppv);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IExportSettings) return GetInterface(static_cast<IExportSettings*>(this), ppv);
  if (riid == IID_IExportTags) return GetInterface(static_cast<IExportTags*>(&m_tags), ppv);
  if (riid == IID_IExportNotes) return GetInterface(static_cast<IExportNotes*>(this), ppv);
  return CMultiInputFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CExportFilter::GetPin(int n) {
  EnsurePins();
  if (n == 0) return m_videoPin.get();
  if (n == 1) return m_audioPin.get();
  return nullptr;
}

void CExportFilter::EnsurePins() {
  // Pins are asked for from the graph's, the application's and the streaming threads.
  if (m_pinsCreated.load(std::memory_order_acquire)) return;
  // A thread that waited here finds the video pin already made and skips CreatePins, so pointers
  // handed out earlier stay valid.
  CCriticalSectionLock lock(m_createLock, true);
  if (!m_videoPin) CreatePins();
  m_pinsCreated.store(true, std::memory_order_release);
}

void CExportFilter::CreatePins() {
  HRESULT hr = S_OK;
  m_videoPin = std::make_unique<CVideoInputPin>("Video In", this, &m_filterLock, &hr, u"Video In");
  m_audioPin = std::make_unique<CAudioInputPin>("Audio In", this, &m_filterLock, &hr, u"Audio In");
  // No new pin version: the filter always reports its two pins, and an enumeration that
  // created them on its first step must still reach the second one.
}

// With neither pin connected the answer is the audio pin, so callers get a pin even before the
// graph is built.
CExportInputPin* CExportFilter::ProgressPin() {
  EnsurePins();
  if (m_videoPin->IsConnected()) return m_videoPin.get();
  return m_audioPin.get();
}

HRESULT CExportFilter::Pause() {
  CAutoLock lock(&m_filterLock);
  // Both states are read before the base call, which changes the state they are taken from.
  const bool wasStopped = IsStopped();
  const bool wasRunning = m_State == State_Running;
  const HRESULT hr = CMultiInputFilter::Pause();
  if (FAILED(hr)) return hr;
  if (wasStopped) {
    {
      // The last Stop left m_stopping set. Unless it is cleared before the export starts,
      // WaitWhileHeld would turn away the deliveries of the new run.
      std::lock_guard<std::mutex> hold(m_holdLock);
      m_held = false;
      m_stopping = false;
    }
    if (!StartExport()) return ReportFailure(E_FAIL, "the export could not start");
  }
  if (wasRunning) {
    {
      std::lock_guard<std::mutex> hold(m_holdLock);
      m_held = true;
    }
    // Only a pause after running gets here. A pause from stopped leaves deliveries flowing, and a
    // second pause in a row changes nothing.
    if (CMediaExporter* exporter = CreatedExporter()) exporter->SetSuspended(true);
  }
  return hr;
}

HRESULT CExportFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_filterLock);
  const HRESULT hr = CMultiInputFilter::Run(start);
  if (FAILED(hr)) return hr;
  // The engine's waits are resumed before the held deliveries are let go, so those deliveries do
  // not meet a suspended exporter.
  if (CMediaExporter* exporter = CreatedExporter()) exporter->SetSuspended(false);
  Release(false);
  return hr;
}

// Both flags change under one lock, so a woken thread cannot see the hold lifted without also
// seeing whether to deliver.
void CExportFilter::Release(bool stopping) {
  std::lock_guard<std::mutex> hold(m_holdLock);
  m_held = false;
  m_stopping = stopping;
  m_released.notify_all();
}

// Returns at once when nothing is held. After a Stop the answer stays false until the next Pause
// from stopped.
bool CExportFilter::WaitWhileHeld() {
  std::unique_lock<std::mutex> hold(m_holdLock);
  m_released.wait(hold, [this] { return !m_held; });
  return !m_stopping;
}

HRESULT CExportFilter::Stop() {
  CAutoLock lock(&m_filterLock);
  // A delivery held by a pause is not made: the export ends where it was.
  Release(true);
  if (CMediaExporter* exporter = CreatedExporter()) exporter->SetSuspended(false);
  // The exporter is closed before the base class stops, and its failure is read only afterwards,
  // so an error that arises while closing also fails the Stop.
  FinishExport();
  const HRESULT hr = CMultiInputFilter::Stop();
  if (FAILED(ExportFailure())) return ReportFailure(E_FAIL, "the export failed");
  return hr;
}

// For example, if Pause passes E_FAIL and the exporter has recorded a full disk, the disk error
// and its text are reported. With nothing recorded, E_FAIL goes out with the caller's text.
HRESULT CExportFilter::ReportFailure(HRESULT hr, const char* otherwise) {
  std::string reason;
  if (CMediaExporter* exporter = CreatedExporter()) {
    const HRESULT failure = exporter->GetFailure(&reason);
    if (FAILED(failure)) hr = failure;
  }
  const char* source = ObjectName();
  return SetErrorDescription(hr, reason.empty() ? otherwise : reason, source ? source : "");
}

HRESULT CExportFilter::GetNotes(char* buffer, DWORD* size) {
  if (size == nullptr) return E_POINTER;
  CMediaExporter* exporter = CreatedExporter();
  const std::string notes = exporter != nullptr ? exporter->GetNotes() : std::string();
  const DWORD room = *size;
  *size = DWORD(notes.size());
  // The size reported leaves out the terminating zero, but the buffer needs room for it: notes of
  // 10 bytes are copied into 11 bytes or more. A smaller buffer is left untouched, and the caller
  // learns the length either way.
  if (buffer != nullptr && room > notes.size())
    std::memcpy(buffer, notes.c_str(), notes.size() + 1);
  return notes.empty() ? S_FALSE : S_OK;
}

HRESULT CExportFilter::ExportFailure() const {
  CMediaExporter* exporter = CreatedExporter();
  return exporter != nullptr ? exporter->GetFailure() : S_OK;
}

bool CExportFilter::StartExport() {
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return false;
  // Each export counts its own ends: an end left over from a run stopped midway must not
  // complete the next one.
  ResetFinishedPins();
  // Path and connected streams are set before Start, so connections are judged as they stand when
  // the export begins. A refused path ends the attempt before anything is started.
  if (!exporter->SetFileName(m_outputPath)) return false;
  exporter->SetHasVideo(m_videoPin && m_videoPin->IsConnected());
  exporter->SetHasAudio(m_audioPin && m_audioPin->IsConnected());
  return exporter->Start();
}

void CExportFilter::FinishExport() {
  // A filter that never made its exporter has nothing to finish.
  CMediaExporter* exporter = CreatedExporter();
  if (exporter == nullptr) return;
  {
    // Tags are handed over at the end, so changes made while the export runs still count. Their
    // lock keeps the application from altering them meanwhile and is released before the exporter
    // closes.
    CCriticalSectionLock lock(m_tags.Lock(), true);
    exporter->SetTags(m_tags);
  }
  exporter->Stop();
}

HRESULT CExportFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (pszFileName == nullptr) return E_POINTER;
  const std::string path = AnsiFromWide(std::u16string_view(pszFileName));
  // Never cut: a shortened path would name a different file.
  if (path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::memcpy(m_outputPath, path.c_str(), path.size() + 1);
  return S_OK;
}

HRESULT CExportFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  // The caller owns this block and frees it with CoTaskMemFree. It has a fixed size that holds the
  // longest path and its terminator.
  auto* wide = static_cast<LPOLESTR>(CoTaskMemAlloc(MAX_PATH * sizeof(OLECHAR)));
  if (wide == nullptr) return E_OUTOFMEMORY;
  const std::u16string text = WideFromAnsi(m_outputPath);
  // The path was stored from a wide text of at most MAX_PATH - 1 bytes, so its UTF-16
  // form is no longer than that.
  const std::size_t length = std::min<std::size_t>(text.size(), MAX_PATH - 1);
  std::memcpy(wide, text.data(), length * sizeof(OLECHAR));
  wide[length] = 0;
  *ppszFileName = wide;
  // SetFileName keeps no media type, so the caller gets an empty one.
  if (pmt != nullptr) std::memset(static_cast<void*>(pmt), 0, sizeof(AM_MEDIA_TYPE));
  return S_OK;
}

// The value lives in the exporter alone, so setting it before an export creates the exporter.
HRESULT CExportFilter::SetQuality(BYTE quality) {
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  exporter->SetQuality(quality);
  return S_OK;
}

HRESULT CExportFilter::GetQuality(BYTE* quality) {
  if (quality == nullptr) return E_POINTER;
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  *quality = exporter->GetQuality();
  return S_OK;
}

HRESULT CExportFilter::SetVideoBitRate(DWORD bitRate) {
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  exporter->SetVideoBitRate(static_cast<INT>(bitRate));
  return S_OK;
}

HRESULT CExportFilter::GetVideoBitRate(DWORD* bitRate) {
  if (bitRate == nullptr) return E_POINTER;
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  *bitRate = static_cast<DWORD>(exporter->GetVideoBitRate());
  return S_OK;
}

HRESULT CExportFilter::SetAudioBitRate(DWORD bitRate) {
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  exporter->SetAudioBitRate(static_cast<INT>(bitRate));
  return S_OK;
}

HRESULT CExportFilter::GetAudioBitRate(DWORD* bitRate) {
  if (bitRate == nullptr) return E_POINTER;
  CMediaExporter* exporter = GetExporter();
  if (exporter == nullptr) return E_FAIL;
  *bitRate = static_cast<DWORD>(exporter->GetAudioBitRate());
  return S_OK;
}

bool CExportFilter::QueryVideoFormat(WORD width, WORD height, bool topDown, double frameRate,
                                     INT pixelFormat, double aspectRatio) {
  // A pin checking a media type may be the first to need the exporter, so this query can create
  // it.
  CMediaExporter* exporter = GetExporter();
  return exporter != nullptr && exporter->IsVideoFormatSupported(width, height, topDown, frameRate,
                                                                 pixelFormat, aspectRatio);
}

bool CExportFilter::QueryAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample) {
  CMediaExporter* exporter = GetExporter();
  return exporter != nullptr &&
         exporter->IsAudioFormatSupported(sampleRate, channels, bitsPerSample);
}

void CExportFilter::SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate,
                                   INT pixelFormat, double aspectRatio) {
  if (CMediaExporter* exporter = GetExporter())
    exporter->SetVideoFormat(width, height, topDown, frameRate, pixelFormat, aspectRatio);
}

void CExportFilter::SetExactFrameRate(const ExactFrameRate& rate) {
  if (CMediaExporter* exporter = GetExporter()) exporter->SetExactFrameRate(rate);
}

void CExportFilter::SetVideoColour(const VideoColour& colour) {
  if (CMediaExporter* exporter = GetExporter()) exporter->SetVideoColour(colour);
}

void CExportFilter::SetAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample) {
  if (CMediaExporter* exporter = GetExporter())
    exporter->SetAudioFormat(sampleRate, channels, bitsPerSample);
}
