/*
 * Implements the common part of a filter: its state, clock, name, place in the graph and access to
 * its pins. Stop, Pause and Run move m_State and call Inactive, Active and Run on the connected
 * pins, which they reach through GetPinCount and GetPin. The caller's lock m_pLock guards these
 * changes and is shared with whatever else was given it. The clock is held with a reference, while
 * the graph and its event sink are plain pointers set by JoinFilterGraph. NotifyEvent passes
 * events to that sink.
 */
#include "dshow/BaseFilter.h"

#include <cstring>

#include "com/ComMemory.h"
#include "dshow/BasePin.h"
#include "dshow/Enumerators.h"
#include "dshow/EventCodes.h"

namespace {
// Cuts the name to fit and always ends it with a zero, so capacity must be at least 1. With
// capacity 128, a name of 200 characters keeps 127.
void CopyName(WCHAR* target, std::size_t capacity, const std::u16string& name) {
  const std::size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  std::memcpy(target, name.data(), n * sizeof(WCHAR));
  target[n] = 0;
}
}  // namespace

CBaseFilter::CBaseFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  // The graph pointer is not released here, because JoinFilterGraph took no reference on it.
  if (m_pClock != nullptr) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock hold(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      // Every pin is deactivated, even after one fails, so that no thread keeps running.
      const HRESULT hr = pin->Inactive();
      // Keeps the first failure as the result; the state still becomes stopped below.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock hold(m_pLock);
  // Pins are activated only when leaving the stopped state. Going from running to paused changes
  // m_State without a call to the pins.
  if (m_State == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      if (FAILED(hr)) {
        // Undo the pins already activated; the filter stays stopped.
        for (int j = 0; j < i; ++j) {
          CBasePin* done = GetPin(j);
          if (done != nullptr && done->IsConnected()) done->Inactive();
        }
        // If pin 2 fails, pins 0 and 1 have been made inactive again. The failing pin itself gets
        // no Inactive call, so its Active must clean up after itself.
        return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock hold(m_pLock);
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Going through Pause means the pins see Active before Run. The lock is already held here and
    // Pause takes it again, so it must allow a second entry by the same thread.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(tStart);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  *State = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock hold(m_pLock);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot destroy it in between. A null clock just drops the old one.
  if (pClock != nullptr) pClock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pClock = m_pClock;
  // The caller gets its own reference and must release it. With no clock set, the call still
  // succeeds and returns null.
  if (m_pClock != nullptr) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumPins(this);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (ppPin == nullptr) return E_POINTER;
  *ppPin = nullptr;
  if (Id == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = GetPin(i);
    // The texts are compared, not the pointers, and case matters. If two pins share a name, the
    // one with the lower index is found.
    if (pin != nullptr && std::u16string_view(pin->Name()) == std::u16string_view(Id)) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  CopyName(pInfo->achName, MAX_FILTER_NAME, m_pName);
  pInfo->pGraph = m_pGraph;
  // The caller receives a reference and must release pGraph when it is not null.
  if (m_pGraph != nullptr) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock hold(m_pLock);
  // A null pGraph means the filter leaves the graph: both pointers are cleared, so NotifyEvent
  // then finds no sink.
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph != nullptr) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink != nullptr) {
      // The graph owns this filter: keeping a reference would make a cycle.
      m_pSink = sink;
      sink->Release();
    }
  }
  m_pName = pName != nullptr ? std::u16string(pName) : std::u16string();
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  if (pVendorInfo != nullptr) *pVendorInfo = nullptr;
  return E_NOTIMPL;
}

// S_FALSE says there is nothing to register, which is a success code. A filter with setup data
// gets E_NOTIMPL unless it overrides this.
HRESULT CBaseFilter::Register() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::Unregister() { return GetSetupData() == nullptr ? S_FALSE : E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  if (sink == nullptr) return E_NOTIMPL;
  // A completion event with a zero second parameter is given this filter as its sender; a value
  // set by the caller is kept.
  if (EventCode == EC_COMPLETE && EventParam2 == 0)
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

// Paused counts as active, as the pins have been activated by then.
bool CBaseFilter::IsActive() { return m_State != State_Stopped; }

bool CBaseFilter::IsStopped() { return m_State == State_Stopped; }
