#include "graph/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com/ComRef.h"
#include "dshow/ComBase.h"
#include "dshow/CritSec.h"
#include "dshow/EventCodes.h"
#include "win32/Handle.h"
#include "win32/Sync.h"

namespace {

using Pins = std::vector<StComRef<IPin>>;

// Pins of a filter, each with one reference.
Pins PinsOf(IBaseFilter* filter) {
  Pins pins;
  StComRef<IEnumPins> e;
  if (FAILED(filter->EnumPins(e.Out())) || !e) return pins;
  for (;;) {
    StComRef<IPin> pin;
    ULONG fetched = 0;
    if (e->Next(1, pin.Out(), &fetched) != S_OK || fetched != 1 || !pin) break;
    pins.push_back(std::move(pin));
  }
  return pins;
}

// The peer a pin is connected to, with one reference; empty when it is not connected.
StComRef<IPin> PeerOf(IPin* pin) {
  StComRef<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.Out()))) peer.Reset();
  return peer;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

// The filter a pin belongs to, without a reference (the graph holds one).
IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  const StComRef<IBaseFilter> filter(info.pFilter);
  return filter.Get();
}

// Waits until `ready` or the time-out (milliseconds; INFINITE or a negative value waits).
template <typename Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& hold, LONG msTimeout,
             Pred ready) {
  if (msTimeout < 0 || static_cast<DWORD>(msTimeout) == INFINITE) {
    cv.wait(hold, ready);
    return true;
  }
  return cv.wait_for(hold, std::chrono::milliseconds(msTimeout), ready);
}

bool IsTerminal(LONG code) {
  return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

class CEnumFilters final : public IEnumFilters {
 public:
  // Takes a reference of each filter.
  explicit CEnumFilters(const std::vector<IBaseFilter*>& filters, std::size_t position = 0)
      : m_position(position) {
    for (IBaseFilter* f : filters) m_filters.push_back(StComRef<IBaseFilter>::Share(f));
  }
  CEnumFilters(const CEnumFilters&) = delete;
  CEnumFilters& operator=(const CEnumFilters&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumFilters || riid == IID_IUnknown) {
      *ppv = static_cast<IEnumFilters*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override {
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
    if (ppFilter == nullptr) return E_POINTER;
    if (pcFetched == nullptr && cFilters != 1) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cFilters && m_position < m_filters.size())
      ppFilter[fetched++] = StComRef<IBaseFilter>::Share(m_filters[m_position++].Get()).Detach();
    if (pcFetched != nullptr) *pcFetched = fetched;
    return fetched == cFilters ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG cFilters) override {
    const std::size_t left = m_filters.size() - m_position;
    if (cFilters > left) {
      m_position = m_filters.size();
      return S_FALSE;
    }
    m_position += cFilters;
    return S_OK;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    std::vector<IBaseFilter*> filters;
    for (const StComRef<IBaseFilter>& f : m_filters) filters.push_back(f.Get());
    *ppEnum = new (std::nothrow) CEnumFilters(filters, m_position);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<StComRef<IBaseFilter>> m_filters;
  std::size_t m_position;
  std::atomic<LONG> m_cRef{1};
};

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaSeeking,
                           public IMediaEventSink {
 public:
  CFilterGraph() : CUnknown("filter graph", nullptr) {
    m_eventHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~CFilterGraph() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  HRESULT RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT EnumFilters(IEnumFilters** ppEnum) override;
  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Reconnect(IPin* ppin) override;
  HRESULT Disconnect(IPin* ppin) override;
  HRESULT SetDefaultSyncSource() override {
    return S_OK;
  }  // no clock: streams run as fast as they can

  // IGraphBuilder
  HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override {
    return ConnectDirect(ppinOut, ppinIn, nullptr);
  }
  HRESULT Render(IPin*) override { return VFW_E_CANNOT_RENDER; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) override {
    if (ppFilter != nullptr) *ppFilter = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IDispatch (both IMediaControl's and IMediaEvent's)
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo != nullptr) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IMediaControl
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
  HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(BSTR, IDispatch** ppUnk) override {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_FilterCollection(IDispatch** ppUnk) override {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_RegFilterCollection(IDispatch** ppUnk) override {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  HRESULT StopWhenReady() override { return Stop(); }

  // IMediaEvent / IMediaEventEx
  // A manual-reset event, set while events wait in the queue; the graph owns it.
  HRESULT GetEventHandle(OAEVENT* hEvent) override {
    if (hEvent == nullptr) return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return m_eventHandle != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  HRESULT CancelDefaultHandling(LONG lEvCode) override;
  HRESULT RestoreDefaultHandling(LONG lEvCode) override;
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override {
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
  }
  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override {
    if (lplNoNotifyFlags == nullptr) return E_POINTER;
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
  }

  // IMediaEventSink: any thread; takes only the event lock.
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // IMediaSeeking, passed to the renderers.
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override { return QueryPreferredFormat(pFormat); }
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 private:
  struct Entry {
    StComRef<IBaseFilter> filter;
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  IFilterGraph* AsGraph() { return static_cast<IGraphBuilder*>(this); }
  bool Contains(IBaseFilter* filter) const;
  bool NameTaken(const std::u16string& name) const;
  // The filters in the order state changes reach them: every filter after those downstream of it.
  std::vector<IBaseFilter*> DownstreamFirst() const;
  bool IsRenderer(IBaseFilter* filter) const;
  std::vector<IBaseFilter*> Renderers() const;
  // Seeking interfaces of the renderers, each with one reference.
  std::vector<StComRef<IMediaSeeking>> Seekers() const;
  HRESULT PauseFilters();
  HRESULT RunFilters();
  HRESULT StopFilters();
  // A new run from stopped: clear the queue and arm completion for the current renderers.
  void BeginRun();
  void EndRun();
  void ResetCompletion();
  void Push(LONG code, LONG_PTR p1, LONG_PTR p2);  // event lock held
  void SignalQueue();                              // event lock held: the handle follows the queue

  CCritSec m_stateLock;  // the graph's state lock: filter list and state changes
  std::vector<Entry> m_filters;
  FILTER_STATE m_state = State_Stopped;
  LONG m_notifyFlags = 0;

  std::mutex m_eventLock;  // the queue and completion counting; never waits for the state lock
  std::condition_variable m_eventArrived;
  std::deque<Event> m_events;
  HANDLE m_eventHandle = nullptr;
  bool m_running = false;  // between the start from stopped and the stop
  bool m_defaultComplete = true;
  std::vector<IBaseFilter*> m_renderers;  // identities only
  std::vector<IBaseFilter*> m_completed;
  bool m_completeSent = false;
  HRESULT m_completeResult = S_OK;
};

CFilterGraph::~CFilterGraph() {
  StopFilters();
  // Connections hold references on the peers' filters: break them so every filter can go.
  for (const Entry& e : m_filters)
    for (const StComRef<IPin>& pin : PinsOf(e.filter.Get())) pin->Disconnect();
  for (const Entry& e : m_filters) e.filter->JoinFilterGraph(nullptr, nullptr);
  m_filters.clear();
  if (m_eventHandle != nullptr) CloseHandle(m_eventHandle);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
    return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (riid == IID_IMediaControl || riid == IID_IDispatch)
    return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
    return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CFilterGraph::Contains(IBaseFilter* filter) const {
  return std::any_of(m_filters.begin(), m_filters.end(),
                     [&](const Entry& e) { return e.filter.Get() == filter; });
}

bool CFilterGraph::NameTaken(const std::u16string& name) const {
  return std::any_of(m_filters.begin(), m_filters.end(),
                     [&](const Entry& e) { return e.name == name; });
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (pFilter == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;
  std::u16string name = pName != nullptr ? std::u16string(pName) : std::u16string();
  HRESULT result = S_OK;
  if (name.empty() || NameTaken(name)) {
    if (!name.empty()) result = VFW_S_DUPLICATE_NAME;
    const std::u16string base = name.empty() ? std::u16string(u"Filter") : name;
    for (int n = 1; n < 10000; ++n) {
      std::string digits = std::to_string(n);
      while (digits.size() < 4) digits.insert(digits.begin(), '0');
      std::u16string candidate = base + u" ";
      for (char c : digits) candidate.push_back(static_cast<char16_t>(c));
      if (!NameTaken(candidate)) {
        name = candidate;
        break;
      }
    }
    if (NameTaken(name)) return VFW_E_DUPLICATE_NAME;
  }
  const HRESULT hr = pFilter->JoinFilterGraph(AsGraph(), name.c_str());
  if (FAILED(hr)) return hr;
  m_filters.push_back({StComRef<IBaseFilter>::Share(pFilter), name});
  // A filter added to a running graph stays stopped until the next state change.
  return result;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (pFilter == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  auto it = std::find_if(m_filters.begin(), m_filters.end(),
                         [&](const Entry& e) { return e.filter.Get() == pFilter; });
  if (it == m_filters.end()) return VFW_E_NOT_FOUND;
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  for (const StComRef<IPin>& pin : PinsOf(pFilter)) {
    if (StComRef<IPin> peer = PeerOf(pin.Get())) peer->Disconnect();
    pin->Disconnect();
  }
  pFilter->JoinFilterGraph(nullptr, nullptr);
  m_filters.erase(it);  // the graph's reference goes last
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  std::vector<IBaseFilter*> filters;
  for (const Entry& e : m_filters) filters.push_back(e.filter.Get());
  *ppEnum = new (std::nothrow) CEnumFilters(filters);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (pName == nullptr || ppFilter == nullptr) return E_POINTER;
  *ppFilter = nullptr;
  CAutoLock hold(&m_stateLock);
  for (const Entry& e : m_filters) {
    if (e.name == pName) {
      *ppFilter = StComRef<IBaseFilter>::Share(e.filter.Get()).Detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;
  IBaseFilter* from = FilterOf(ppinOut);
  IBaseFilter* to = FilterOf(ppinIn);
  if (from == nullptr || to == nullptr || !Contains(from) || !Contains(to)) return VFW_E_NOT_FOUND;
  if (from == to) return VFW_E_CIRCULAR_GRAPH;
  return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  StComRef<IPin> peer = PeerOf(ppin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  // Both pins are held: disconnecting drops the references the connection kept.
  const bool isOutput = DirectionOf(ppin) == PINDIR_OUTPUT;
  const StComRef<IPin> out = StComRef<IPin>::Share(isOutput ? ppin : peer.Get());
  const StComRef<IPin> in = StComRef<IPin>::Share(isOutput ? peer.Get() : ppin);
  out->Disconnect();
  in->Disconnect();
  return out->Connect(in.Get(), nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  return ppin->Disconnect();
}

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() const {
  std::vector<IBaseFilter*> order;
  std::vector<IBaseFilter*> visiting;
  std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
    if (std::find(order.begin(), order.end(), f) != order.end()) return;
    if (std::find(visiting.begin(), visiting.end(), f) != visiting.end())
      return;  // a cycle: cut it
    visiting.push_back(f);
    for (const StComRef<IPin>& pin : PinsOf(f)) {
      if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
      const StComRef<IPin> peer = PeerOf(pin.Get());
      if (!peer) continue;
      IBaseFilter* down = FilterOf(peer.Get());
      if (down != nullptr && Contains(down)) visit(down);
    }
    order.push_back(f);
  };
  for (const Entry& e : m_filters) visit(e.filter.Get());
  return order;
}

bool CFilterGraph::IsRenderer(IBaseFilter* filter) const {
  StComRef<IAMFilterMiscFlags> flags;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, flags.OutVoid())) && flags &&
      (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0)
    return true;
  bool connectedInput = false;
  bool renderingInput = false;
  bool anyOutput = false;
  for (const StComRef<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) {
      anyOutput = true;
      continue;
    }
    if (!PeerOf(pin.Get())) continue;
    connectedInput = true;
    ULONG count = 1;
    if (pin->QueryInternalConnections(nullptr, &count) == S_OK && count == 0) renderingInput = true;
  }
  return connectedInput && (renderingInput || !anyOutput);
}

std::vector<IBaseFilter*> CFilterGraph::Renderers() const {
  std::vector<IBaseFilter*> renderers;
  for (const Entry& e : m_filters)
    if (IsRenderer(e.filter.Get())) renderers.push_back(e.filter.Get());
  return renderers;
}

std::vector<StComRef<IMediaSeeking>> CFilterGraph::Seekers() const {
  std::vector<StComRef<IMediaSeeking>> seekers;
  for (IBaseFilter* f : Renderers()) {
    StComRef<IMediaSeeking> s;
    if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, s.OutVoid())) && s)
      seekers.push_back(std::move(s));
  }
  return seekers;
}

void CFilterGraph::BeginRun() {
  std::vector<IBaseFilter*> renderers = Renderers();
  std::lock_guard<std::mutex> hold(m_eventLock);
  m_events.clear();
  SignalQueue();
  m_renderers = std::move(renderers);
  m_completed.clear();
  m_completeSent = false;
  m_completeResult = S_OK;
  m_running = true;
}

void CFilterGraph::EndRun() {
  std::lock_guard<std::mutex> hold(m_eventLock);
  m_running = false;
  m_eventArrived.notify_all();
}

void CFilterGraph::ResetCompletion() {
  std::lock_guard<std::mutex> hold(m_eventLock);
  m_completed.clear();
  m_completeSent = false;
  m_completeResult = S_OK;
}

HRESULT CFilterGraph::PauseFilters() {
  for (IBaseFilter* f : DownstreamFirst()) {
    const HRESULT hr = f->Pause();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::RunFilters() {
  for (IBaseFilter* f : DownstreamFirst()) {
    // No clock: stream time starts now, at zero.
    const HRESULT hr = f->Run(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CFilterGraph::StopFilters() {
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    const HRESULT hr = f->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::Pause() {
  CAutoLock hold(&m_stateLock);
  if (m_state == State_Paused) return S_OK;
  const bool fromStopped = m_state == State_Stopped;
  if (fromStopped) BeginRun();
  const HRESULT hr = PauseFilters();
  if (FAILED(hr)) {
    // A filter that cannot pause leaves the whole graph stopped.
    EndRun();
    StopFilters();
    m_state = State_Stopped;
    return hr;
  }
  m_state = State_Paused;
  return S_OK;
}

HRESULT CFilterGraph::Run() {
  CAutoLock hold(&m_stateLock);
  if (m_state == State_Running) return S_OK;
  if (m_state == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = RunFilters();
  if (FAILED(hr)) {
    EndRun();
    StopFilters();
    m_state = State_Stopped;
    return hr;
  }
  m_state = State_Running;
  return S_OK;
}

HRESULT CFilterGraph::Stop() {
  CAutoLock hold(&m_stateLock);
  // Completions from streaming threads that race the stop belong to no run any more.
  EndRun();
  const HRESULT hr = StopFilters();
  m_state = State_Stopped;
  return hr;
}

HRESULT CFilterGraph::GetState(LONG, OAFilterState* pfs) {
  if (pfs == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  *pfs = m_state;
  return S_OK;
}

void CFilterGraph::Push(LONG code, LONG_PTR p1, LONG_PTR p2) {
  m_events.push_back({code, p1, p2});
  SignalQueue();
  m_eventArrived.notify_all();
}

void CFilterGraph::SignalQueue() {
  if (m_eventHandle == nullptr) return;
  if (m_events.empty())
    ResetEvent(m_eventHandle);
  else
    SetEvent(m_eventHandle);
}

HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  std::lock_guard<std::mutex> hold(m_eventLock);
  if (EventCode != EC_COMPLETE || !m_defaultComplete) {
    Push(EventCode, EventParam1, EventParam2);
    return S_OK;
  }
  if (!m_running || m_completeSent) return S_OK;
  auto* filter = reinterpret_cast<IBaseFilter*>(EventParam2);
  const bool known = std::find(m_renderers.begin(), m_renderers.end(), filter) != m_renderers.end();
  if (!m_renderers.empty() && !known) return S_OK;
  if (known && std::find(m_completed.begin(), m_completed.end(), filter) == m_completed.end())
    m_completed.push_back(filter);
  if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(m_completeResult))
    m_completeResult = static_cast<HRESULT>(EventParam1);
  if (m_completed.size() >= m_renderers.size()) {
    m_completeSent = true;
    Push(EC_COMPLETE, m_completeResult, 0);
  }
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                               LONG msTimeout) {
  if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
  std::unique_lock<std::mutex> hold(m_eventLock);
  if (!WaitFor(m_eventArrived, hold, msTimeout, [&] { return !m_events.empty(); })) {
    *lEventCode = 0;
    *lParam1 = *lParam2 = 0;
    return E_ABORT;
  }
  const Event e = m_events.front();
  m_events.pop_front();
  SignalQueue();
  *lEventCode = e.code;
  *lParam1 = e.param1;
  *lParam2 = e.param2;
  return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  if (pEvCode == nullptr) return E_POINTER;
  *pEvCode = 0;
  std::unique_lock<std::mutex> hold(m_eventLock);
  auto terminal = [&] {
    return std::find_if(m_events.begin(), m_events.end(),
                        [](const Event& e) { return IsTerminal(e.code); });
  };
  if (!m_running && terminal() == m_events.end()) return VFW_E_WRONG_STATE;
  // A stop while waiting ends the wait as well.
  if (!WaitFor(m_eventArrived, hold, msTimeout,
               [&] { return terminal() != m_events.end() || !m_running; }))
    return E_ABORT;
  auto it = terminal();
  if (it == m_events.end()) return VFW_E_WRONG_STATE;
  *pEvCode = it->code;
  m_events.erase(it);
  SignalQueue();
  return S_OK;
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> hold(m_eventLock);
  m_defaultComplete = false;
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> hold(m_eventLock);
  m_defaultComplete = true;
  return S_OK;
}

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  const std::vector<StComRef<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) {
    *pCapabilities = 0;
    return E_NOTIMPL;
  }
  DWORD all = 0xFFFFFFFFu;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    DWORD caps = 0;
    if (FAILED(s->GetCapabilities(&caps))) caps = 0;
    all &= caps;
  }
  *pCapabilities = all;
  return S_OK;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  const HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  const DWORD wanted = *pCapabilities;
  *pCapabilities = wanted & have;
  if (*pCapabilities == wanted) return S_OK;
  return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

namespace {
// Runs `get` on every seeker and combines the values that came: the largest, or with
// `smallest` the smallest. E_NOTIMPL when no renderer seeks.
template <typename Get>
HRESULT Combine(const std::vector<StComRef<IMediaSeeking>>& seekers, LONGLONG* out, bool smallest,
                Get get) {
  HRESULT result = E_NOTIMPL;
  bool have = false;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    LONGLONG value = 0;
    const HRESULT hr = get(s.Get(), &value);
    if (SUCCEEDED(hr)) {
      if (!have || (smallest ? value < *out : value > *out)) *out = value;
      have = true;
      result = S_OK;
    } else if (!have) {
      result = hr;
    }
  }
  return result;
}
}  // namespace

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  return Combine(Seekers(), pDuration, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  return Combine(Seekers(), pStop, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  // The slowest stream says how far the graph is.
  return Combine(Seekers(), pCurrent, true,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetCurrentPosition(v); });
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                        LONGLONG Source, const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  const bool targetOk = pTargetFormat == nullptr || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool sourceOk = pSourceFormat == nullptr || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!targetOk || !sourceOk) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
  CAutoLock hold(&m_stateLock);
  const std::vector<StComRef<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT result = S_OK;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    LONGLONG current = pCurrent != nullptr ? *pCurrent : 0;
    LONGLONG stop = pStop != nullptr ? *pStop : 0;
    const HRESULT hr = s->SetPositions(pCurrent != nullptr ? &current : nullptr, dwCurrentFlags,
                                       pStop != nullptr ? &stop : nullptr, dwStopFlags);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  // A new position starts the streams over: each renderer completes anew.
  if (SUCCEEDED(result) &&
      (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning)
    ResetCompletion();
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  HRESULT hr = S_OK;
  if (pCurrent != nullptr) hr = GetCurrentPosition(pCurrent);
  if (SUCCEEDED(hr) && pStop != nullptr) hr = GetStopPosition(pStop);
  return hr;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock hold(&m_stateLock);
  const std::vector<StComRef<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  return seekers.front()->GetAvailable(pEarliest, pLatest);
}

HRESULT CFilterGraph::SetRate(double dRate) {
  CAutoLock hold(&m_stateLock);
  const std::vector<StComRef<IMediaSeeking>> seekers = Seekers();
  HRESULT result = seekers.empty() ? E_NOTIMPL : S_OK;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    const HRESULT hr = s->SetRate(dRate);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  const std::vector<StComRef<IMediaSeeking>> seekers = Seekers();
  *pdRate = 1.0;
  return seekers.empty() ? S_OK : seekers.front()->GetRate(pdRate);
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  *pllPreroll = 0;
  return Combine(Seekers(), pllPreroll, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetPreroll(v); });
}

}  // namespace

HRESULT CreateFilterGraph(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* graph = new (std::nothrow) CFilterGraph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  graph->NonDelegatingAddRef();
  const HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}
