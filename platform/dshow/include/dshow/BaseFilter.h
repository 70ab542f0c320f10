#pragma once
// The filter base: identity, state machine, clock, graph membership and events. The base owns
// the order of work; a subclass supplies its pins (GetPinCount, GetPin) and may extend the
// state changes. Every state change runs under the filter lock the subclass hands in.

#include <atomic>
#include <string>

#include "dshow/ComBase.h"
#include "dshow/CritSec.h"
#include "dshow/Interfaces.h"
#include "dshow/Setup.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  // `lock` is the filter lock, shared with the pins; not owned.
  CBaseFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup, then IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  HRESULT GetClassID(CLSID* pClassID) override;

  // IMediaFilter. Each takes the filter lock. Pause from stopped activates every connected pin
  // (Active); Stop deactivates them (Inactive); Run from stopped pauses first, then runs every
  // connected pin. The state changes only when the pins agreed.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // IBaseFilter
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  // Finds a pin by its identifier (its name); VFW_E_NOT_FOUND.
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  // Keeps the graph and its IMediaEventSink without references (the graph owns the filter).
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;  // E_NOTIMPL

  // IAMovieSetup: S_FALSE when GetSetupData is null (the module registers the filter);
  // E_NOTIMPL otherwise (a filter object reaches no mapper).
  HRESULT Register() override;
  HRESULT Unregister() override;

  // Pins, in the order the filter shows them. GetPin answers null outside 0..count-1.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

  // Changes whenever the set of pins changes, so that pin enumerators notice.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { ++m_PinVersion; }

  // Sends an event to the graph, if the filter is in one. EC_COMPLETE with a null second
  // parameter gets this filter's IBaseFilter. Takes no lock of the filter: a streaming thread
  // may call it while the graph thread holds the filter lock.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  bool IsActive();
  bool IsStopped();
  FILTER_STATE State() const { return m_State; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  LPCWSTR FilterName() const { return m_pName.c_str(); }
  CCritSec* FilterLock() const { return m_pLock; }
  REFERENCE_TIME StartTime() const { return m_tStart; }

 protected:
  std::atomic<FILTER_STATE> m_State{State_Stopped};  // read by streaming threads without the lock
  IReferenceClock* m_pClock = nullptr;               // holds a reference
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* m_pLock;
  std::u16string m_pName;
  IFilterGraph* m_pGraph = nullptr;                // not owned
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // not owned; read by streaming threads
  LONG m_PinVersion = 1;
};
