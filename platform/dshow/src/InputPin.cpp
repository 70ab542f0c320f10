/*
 * Implements the receiving end of a DirectShow connection: agreeing on an allocator, vetting
 * incoming samples and tracking flush, error and end-of-stream state. An upstream pin calls
 * GetAllocator and NotifyAllocator while connecting, then Receive for the data. BeginFlush and a
 * refused media type set flags that CheckStreaming turns into a status; EndFlush and Inactive
 * clear them again. The rendered variant adds a completion event, held back until the filter runs
 * and not repeated until a flush or a new activation.
 */
#include "dshow/InputPin.h"

#include "dshow/Allocator.h"
#include "dshow/BaseFilter.h"
#include "dshow/EventCodes.h"

CBaseInputPin::CBaseInputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                             LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_pAllocator == nullptr) {
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CMemAllocator("input pin allocator", nullptr, &hr);
    if (allocator == nullptr) return E_OUTOFMEMORY;
    // The pin's own reference, taken before hr is tested so that the matching release can dispose
    // of a half-built allocator.
    allocator->NonDelegatingAddRef();
    if (FAILED(hr)) {
      allocator->NonDelegatingRelease();
      return hr;
    }
    m_pAllocator = allocator;
  }
  // A second reference, this one owned by the caller.
  m_pAllocator->AddRef();
  *ppAllocator = m_pAllocator;
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (pAllocator == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  // Adding the new reference before dropping the old one keeps the allocator alive when upstream
  // hands back the very object this pin created.
  pAllocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Stopped outranks flushing, and flushing outranks a runtime error. S_FALSE counts as success for
// FAILED(), so callers have to compare with S_OK.
HRESULT CBaseInputPin::CheckStreaming() {
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  HRESULT hr = CheckReceiveState();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* carried = nullptr;
  // A sample carries a type only when the format changes. The structure returned is the caller's
  // to free, whatever ReceiveMediaType decides.
  if (pSample->GetMediaType(&carried) == S_OK && carried != nullptr) {
    hr = ReceiveMediaType(*carried);
    DeleteMediaType(carried);
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveMediaType(const AM_MEDIA_TYPE& carried) {
  CMediaType type;
  const HRESULT hr = type.Set(carried);
  if (FAILED(hr)) return hr;
  if (CheckMediaType(&type) != S_OK) {
    // Set before EndOfStream, so CheckStreaming already reports the error there and a rendered pin
    // does not record a normal end of stream.
    m_bRunTimeError = true;
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                       LONG* nSamplesProcessed) {
  if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    // The count doubles as the index, so it names the accepted samples only. With three samples
    // and the second refused, it ends at 1 and the second call's result is returned.
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock hold(m_pLock);
  m_bFlushing = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock hold(m_pLock);
  m_bFlushing = false;
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::EndOfStream() {
  // Only a stopped filter is an error here; flushing and a runtime error both yield S_OK.
  return CheckStreaming() == VFW_E_WRONG_STATE ? VFW_E_WRONG_STATE : S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    // Nulling the pointer stops the destructor from releasing twice and lets GetAllocator create a
    // fresh allocator for the next connection.
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  m_bFlushing = false;
  if (m_pAllocator != nullptr) m_pAllocator->Decommit();
  return S_OK;
}

CRenderedInputPin::CRenderedInputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock,
                                     HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(objectName, filter, lock, phr, name) {}

// Zero pins with S_OK tells the graph that the data ends here and reaches no output pin.
HRESULT CRenderedInputPin::QueryInternalConnections(IPin**, ULONG* nPin) {
  if (nPin == nullptr) return E_POINTER;
  *nPin = 0;
  return S_OK;
}

HRESULT CRenderedInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  // An end of stream that arrives during a flush is dropped, yet reported as success to the
  // sender.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  m_bAtEndOfStream = true;
  // When paused, only the flag is kept; Run raises the event later.
  if (m_pFilter->State() == State_Running) DoCompleteHandling();
  return S_OK;
}

HRESULT CRenderedInputPin::EndFlush() {
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME tStart) {
  if (m_bAtEndOfStream) DoCompleteHandling();
  return CBaseInputPin::Run(tStart);
}

void CRenderedInputPin::DoCompleteHandling() {
  // The atomic exchange lets just one caller through, even if EndOfStream and Run get here
  // together.
  if (!m_bCompleteNotified.exchange(true)) m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}
