/*
 * Implements the sending end of a DirectShow connection. CheckConnect obtains the peer's
 * IMemInputPin, CompleteConnect then settles on an allocator, and BreakConnect gives both up.
 * While active, a derived class takes an empty sample from GetDeliveryBuffer, fills it and passes
 * it to Deliver. Samples travel through the memory input interface, whereas end of stream, flushes
 * and segments go through the connected pin itself.
 */
#include "dshow/OutputPin.h"

#include "com/ComRef.h"
#include "dshow/Allocator.h"
#include "dshow/BaseFilter.h"

CBaseOutputPin::CBaseOutputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  if (m_pInputPin != nullptr) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  StComRef<IMemInputPin> input;
  hr = pPin->QueryInterface(IID_IMemInputPin, input.OutVoid());
  if (FAILED(hr) || !input) return E_NOINTERFACE;
  // An earlier connection attempt may have left an interface here. Detach then moves the new
  // reference into the member without another AddRef.
  if (m_pInputPin != nullptr) m_pInputPin->Release();
  m_pInputPin = input.Detach();
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  // CheckConnect must have succeeded first, since that is where the input interface is stored.
  if (m_pInputPin == nullptr) return E_UNEXPECTED;
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    // Decommitting comes before the release because the peer may hold its own reference, which
    // would keep the allocator alive after this pin lets go.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin != nullptr) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (pPin == nullptr || ppAlloc == nullptr) return E_POINTER;
  if (*ppAlloc != nullptr) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES props{};
  // The result is ignored on purpose of the zeroed props: a pin without requirements, such as
  // CBaseInputPin with its E_NOTIMPL, leaves them at zero, and only the alignment is raised to 1.
  pPin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;

  // The input's allocator first, then one of our own.
  StComRef<IMemAllocator> allocator;
  HRESULT hr = pPin->GetAllocator(allocator.Out());
  if (SUCCEEDED(hr) && allocator) {
    // Sizing comes before notification, so the input pin hears only of an allocator whose buffers
    // have been agreed. If either step fails, the pin's own allocator gets a turn.
    hr = DecideBufferSize(allocator.Get(), &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
    if (SUCCEEDED(hr)) {
      *ppAlloc = allocator.Detach();
      return S_OK;
    }
  }
  // Second attempt, with the same two steps. This time a failure is final and *ppAlloc remains
  // null.
  hr = InitAllocator(allocator.Out());
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(allocator.Get(), &props);
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
  if (FAILED(hr)) return hr;
  *ppAlloc = allocator.Detach();
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator("output pin allocator", nullptr, &hr);
  if (allocator == nullptr) return E_OUTOFMEMORY;
  // This reference passes straight to the caller, so no further AddRef follows when the pointer is
  // stored.
  allocator->NonDelegatingAddRef();
  if (FAILED(hr)) {
    allocator->NonDelegatingRelease();
    return hr;
  }
  *ppAlloc = allocator;
  return S_OK;
}

HRESULT CBaseOutputPin::Active() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  // Buffers can be handed out only between this commit and the decommit in Inactive.
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// These three notifications flow downstream and arrive at input pins. An output pin sends them
// with the Deliver methods below and rejects them when called itself.
HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppSample == nullptr) return E_POINTER;
  *ppSample = nullptr;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  // The input pin's result is passed back unchanged. Senders should look for S_OK, because
  // CBaseInputPin can refuse a sample during a flush with S_FALSE, which is no failure code.
  if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(tStart, tStop, dRate);
}
