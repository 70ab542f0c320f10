/*
 * Fakes the graph, its event sink and an upstream pin's seeking interface, so that filters can be
 * tested alone. StrictBase gives each fake its identity and a reference count that never frees it,
 * so the owner must keep the fake alive for as long as a filter may use it. A filter that joins
 * StrictGraph gets the sink through QueryInterface, and the sink stores notifications under a lock
 * because they may come from a streaming thread. StrictSeeking answers a call only after the test
 * has set its flag; otherwise the call records a test failure and returns E_UNEXPECTED.
 */
#pragma once
// Strict test doubles: every method a test did not ask for fails the test.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "dshow/Streams.h"

namespace testdoubles {

// Expands to a complete braced block with its own return, so it serves both as a whole method body
// and as the statement after an if. ADD_FAILURE does not leave the function, hence the explicit
// error return.
#define UNEXPECTED(name)                       \
  {                                            \
    ADD_FAILURE() << "Unexpected call: " name; \
    return E_UNEXPECTED;                       \
  }

// Answers only IUnknown and the one interface; references are counted but never delete.
template <typename I>
class StrictBase : public I {
 public:
  explicit StrictBase(const IID& iid) : m_iid(iid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Both identifiers give the same pointer, and a successful query counts one reference that the
    // caller must release.
    if (riid == m_iid || riid == IID_IUnknown) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  // Starts at 0 and is public, so a test can check that a filter gave back what it took. Atomic
  // because filters may count from several threads.
  std::atomic<LONG> refs{0};

 private:
  IID m_iid;
};

struct Event {
  LONG code;
  // Both parameters are kept as raw values; their meaning depends on the code.
  LONG_PTR p1;
  LONG_PTR p2;
};

class StrictEventSink : public StrictBase<IMediaEventSink> {
 public:
  StrictEventSink() : StrictBase(IID_IMediaEventSink) {}
  HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    // A streaming thread may report while the test thread reads the list.
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back({code, p1, p2});
    return S_OK;
  }
  // Returns a copy and removes nothing, so each call gives all events since construction, in order
  // of arrival.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
  }

 private:
  std::mutex m_lock;
  std::vector<Event> m_events;
};

// A graph that only hands out its event sink: a filter joining it must call nothing else.
class StrictGraph : public StrictBase<IFilterGraph> {
 public:
  StrictGraph() : StrictBase(IID_IFilterGraph) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The sink counts this reference itself; the graph's own count does not change.
    if (riid == IID_IMediaEventSink) return sink.QueryInterface(riid, ppv);
    return StrictBase::QueryInterface(riid, ppv);
  }
  // From here on the layout misleads: the HRESULT at the end of a line is the return type of the
  // next method, and each UNEXPECTED is the body of the method named before it.
  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override UNEXPECTED("AddFilter") HRESULT
      RemoveFilter(IBaseFilter*) override UNEXPECTED("RemoveFilter") HRESULT
      EnumFilters(IEnumFilters**) override UNEXPECTED("EnumFilters") HRESULT
      FindFilterByName(LPCWSTR, IBaseFilter**) override UNEXPECTED("FindFilterByName") HRESULT
      ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override UNEXPECTED("ConnectDirect") HRESULT
      Reconnect(IPin*) override UNEXPECTED("Reconnect") HRESULT Disconnect(IPin*) override
      UNEXPECTED("Disconnect") HRESULT SetDefaultSyncSource() override
      UNEXPECTED("SetDefaultSyncSource")

          StrictEventSink sink;
};

// Seeking of an upstream pin: answers the calls a test allows, fails on any other.
class StrictSeeking : public StrictBase<IMediaSeeking> {
 public:
  StrictSeeking() : StrictBase(IID_IMediaSeeking) {}
  HRESULT GetCapabilities(DWORD* p) override {
    // The macro returns from inside its block, so the lines below run only when the call is
    // allowed.
    if (!allowCapabilities) UNEXPECTED("GetCapabilities");
    *p = capabilities;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD*) override UNEXPECTED("CheckCapabilities") HRESULT
      IsFormatSupported(const GUID*) override UNEXPECTED("IsFormatSupported") HRESULT
      QueryPreferredFormat(GUID*) override UNEXPECTED("QueryPreferredFormat") HRESULT
      GetTimeFormat(GUID*) override UNEXPECTED("GetTimeFormat") HRESULT
      IsUsingTimeFormat(const GUID*) override UNEXPECTED("IsUsingTimeFormat") HRESULT
      SetTimeFormat(const GUID*) override UNEXPECTED("SetTimeFormat") HRESULT
      GetDuration(LONGLONG* p) override {
    if (!allowDuration) UNEXPECTED("GetDuration");
    *p = duration;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG*) override UNEXPECTED("GetStopPosition") HRESULT
      GetCurrentPosition(LONGLONG* p) override {
    if (!allowCurrent) UNEXPECTED("GetCurrentPosition");
    *p = current;
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override
      UNEXPECTED("ConvertTimeFormat") HRESULT
      SetPositions(LONGLONG* pCurrent, DWORD currentFlags, LONGLONG* pStop,
                   DWORD stopFlags) override {
    if (!allowSetPositions) UNEXPECTED("SetPositions");
    ++setPositionsCalls;
    // A null pointer is stored as -1, which keeps "no position given" apart from a position of 0.
    setCurrent = pCurrent != nullptr ? *pCurrent : -1;
    setCurrentFlags = currentFlags;
    setStop = pStop != nullptr ? *pStop : -1;
    setStopFlags = stopFlags;
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override UNEXPECTED("GetPositions") HRESULT
      GetAvailable(LONGLONG*, LONGLONG*) override UNEXPECTED("GetAvailable") HRESULT
      SetRate(double) override UNEXPECTED("SetRate") HRESULT GetRate(double*) override
      UNEXPECTED("GetRate") HRESULT GetPreroll(LONGLONG*) override UNEXPECTED("GetPreroll")

          bool allowCapabilities = false;
  // Every flag starts false, so a test has to name each call it expects.
  bool allowDuration = false;
  bool allowCurrent = false;
  bool allowSetPositions = false;
  DWORD capabilities = 0;
  LONGLONG duration = 0;
  LONGLONG current = 0;
  std::atomic<int> setPositionsCalls{0};
  // These four hold the arguments of the latest SetPositions call and mean something only once
  // setPositionsCalls is above 0.
  LONGLONG setCurrent = 0;
  DWORD setCurrentFlags = 0;
  LONGLONG setStop = 0;
  DWORD setStopFlags = 0;
};

#undef UNEXPECTED

}  // namespace testdoubles
