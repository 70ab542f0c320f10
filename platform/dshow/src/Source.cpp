/*
 * Provides a source filter that owns its output streams, each of which pushes samples from a
 * worker thread of its own. A stream registers with the filter on construction. Active commits the
 * allocator and starts the thread, which loops through getting a buffer, filling it and delivering
 * it. Inactive sets the stop flag, decommits to wake a blocked thread and joins it. Pin list
 * access is guarded by the filter's state lock, while the stop flag links the controlling thread
 * and the worker.
 */
#include "dshow/Source.h"

#include <algorithm>
#include <future>

#include "com/ComRef.h"
#include "dshow/EventCodes.h"

CSource::CSource(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

CSource::~CSource() {
  // Streams stop their threads in their own destructors; the filter lock outlives them.
  m_paStreams.clear();
}

int CSource::GetPinCount() {
  CAutoLock hold(&m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock hold(&m_cStateLock);
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[static_cast<std::size_t>(n)].get();
}

HRESULT CSource::AddPin(CSourceStream* stream) {
  if (stream == nullptr) return E_POINTER;
  CAutoLock hold(&m_cStateLock);
  // The list takes ownership: clearing it in the destructor deletes the stream.
  m_paStreams.emplace_back(stream);
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* stream) {
  CAutoLock hold(&m_cStateLock);
  for (auto it = m_paStreams.begin(); it != m_paStreams.end(); ++it) {
    if (it->get() == stream) {
      // Ownership is given up before erasing, as erase would otherwise delete the stream. The
      // caller is then responsible for the object.
      it->release();
      m_paStreams.erase(it);
      IncrementPinVersion();
      return S_OK;
    }
  }
  return S_FALSE;
}

int CSource::FindPinNumber(IPin* pin) {
  CAutoLock hold(&m_cStateLock);
  for (std::size_t i = 0; i < m_paStreams.size(); ++i)
    if (static_cast<IPin*>(m_paStreams[i].get()) == pin) return static_cast<int>(i);
  return -1;
}

CSourceStream::CSourceStream(LPCSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->StateLock(), phr, pinName), m_pFilter(filter) {
  // The stream hands itself to the filter, so it must be created with new, and its creator must
  // neither add it again nor delete it while it is listed.
  filter->AddPin(this);
}

// Destroying a std::thread that is still joinable would terminate the process.
CSourceStream::~CSourceStream() { StopThread(); }

HRESULT CSourceStream::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CMediaType proposal;
  // Tries the stream's own proposals in order until GetMediaType returns something other than
  // S_OK; the offered type has to equal one of them.
  for (int i = 0;; ++i) {
    const HRESULT hr = GetMediaType(i, &proposal);
    if (hr != S_OK) break;
    if (proposal == *pmt) return S_OK;
  }
  return E_FAIL;
}

HRESULT CSourceStream::Active() {
  // The allocator is committed before the thread starts, since the loop asks for a buffer right
  // away. If the thread cannot start, the commit is undone.
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return S_OK;
  hr = StartThread();
  if (FAILED(hr)) CBaseOutputPin::Inactive();
  return hr;
}

HRESULT CSourceStream::Inactive() {
  // Raised before the decommit, so a worker whose buffer request fails finds the flag already set.
  m_stopRequested = true;
  // Decommitting first releases a thread waiting for a buffer.
  const HRESULT hr = CBaseOutputPin::Inactive();
  StopThread();
  return hr;
}

HRESULT CSourceStream::StartThread() {
  // Also true for a thread that has finished but was not joined, so a restart needs StopThread
  // first.
  if (m_thread.joinable()) return S_OK;
  // Must be cleared before the thread exists, or the loop would leave at once.
  m_stopRequested = false;
  // The promise lives with the thread, so the reply never touches this stack frame.
  std::promise<HRESULT> created;
  std::future<HRESULT> result = created.get_future();
  m_thread = std::thread([this, reply = std::move(created)]() mutable {
    const HRESULT hr = OnThreadCreate();
    reply.set_value(hr);
    if (FAILED(hr)) return;
    ThreadProc();
  });
  // Blocks until OnThreadCreate has returned on the new thread, so the caller learns its result.
  const HRESULT hr = result.get();
  if (FAILED(hr)) {
    // The worker skipped ThreadProc and is ending. Joining it makes the thread object free for
    // another attempt.
    m_thread.join();
    return hr;
  }
  return S_OK;
}

void CSourceStream::StopThread() {
  if (!m_thread.joinable()) return;
  m_stopRequested = true;
  // Gives a derived class the chance to wake its worker before the join. The worker itself must
  // not call StopThread, as it would be joining itself.
  OnStopRequested();
  m_thread.join();
}

void CSourceStream::ThreadProc() {
  OnThreadStartPlay();
  DoBufferProcessingLoop();
  OnThreadDestroy();
}

// Returns S_OK when the data ran out, S_FALSE when stopped, and otherwise the result that ended
// the loop, which is S_FALSE too if downstream is flushing.
HRESULT CSourceStream::DoBufferProcessingLoop() {
  while (!m_stopRequested) {
    // Scoped to one pass, so the reference is dropped before the next request and the buffer can
    // return to the allocator.
    StComRef<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, 0);
    if (FAILED(hr)) {
      // A decommitted allocator means the stream is being stopped (downstream stops first).
      if (m_stopRequested || hr == VFW_E_NOT_COMMITTED) break;
      DeliverEndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    hr = FillBuffer(sample.Get());
    if (hr == S_OK) {
      hr = Deliver(sample.Get());
      if (hr == S_OK) continue;
      // Downstream refused the sample. A stop or a flush ends pushing quietly; a failure of
      // the downstream filter is reported, as nothing else would end the wait for completion.
      if (FAILED(hr) && hr != VFW_E_WRONG_STATE && !m_stopRequested)
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    if (m_stopRequested) break;
    // Downstream gets its end of stream for exhausted data as well as for errors. S_FALSE from
    // FillBuffer is the normal end; any other code is also reported as an abort.
    DeliverEndOfStream();
    if (hr == S_FALSE) return S_OK;
    m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  return S_FALSE;
}
