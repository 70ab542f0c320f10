/*
 * Keeps the filters of one graph and drives them through stopped, paused and running. CFilterGraph
 * stores the filters and their names but no connections: pins, peers and renderers are asked for
 * afresh whenever they are needed. Connecting, disconnecting and removing require the stopped
 * state. Run from stopped goes through Pause, which arms the event queue with the current
 * renderers before a filter is started; a failed transition ends that run and stops the filters
 * again. Calls that touch the list or the state hold m_stateLock, while event calls go straight to
 * m_events.
 */
#include "graph/FilterGraph.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "EnumFilters.h"
#include "GraphEvents.h"
#include "GraphSeeking.h"
#include "com/ComRef.h"
#include "dshow/ComBase.h"
#include "dshow/CritSec.h"

namespace {

using Pins = std::vector<StComRef<IPin>>;

// Pins of a filter, each with one reference.
Pins PinsOf(IBaseFilter* filter) {
  // The pins are collected before the caller looks at them, so it can disconnect them while
  // looping without upsetting the filter's enumerator. A filter that refuses to enumerate counts
  // as having no pins, and any result other than S_OK ends the list.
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
  // A failed call means not connected, whatever it left in the out parameter.
  if (FAILED(pin->ConnectedTo(peer.Out()))) peer.Reset();
  return peer;
}

// A pin that fails to answer counts as an input, because the preset value stays.
PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

// The filter a pin belongs to, without a reference (the graph holds one).
IBaseFilter* FilterOf(IPin* pin) {
  // QueryPinInfo hands out a counted filter. The local reference takes over that count and drops
  // it on return, so the pointer is good only while something else, normally m_filters under the
  // state lock, keeps the filter alive.
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  const StComRef<IBaseFilter> filter(info.pFilter);
  return filter.Get();
}

// Membership, connection and state, under the state lock; the COM face of the graph. The
// event queue (CGraphEvents) has a lock of its own, and seeking (CGraphSeeking) goes to the
// renderers under the state lock.
class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink {
 public:
  // Seeking receives the renderers as a callback instead of a list, because the set changes with
  // filters and connections. The callback walks m_filters, so it must run under the state lock.
  CFilterGraph()
      : CUnknown("filter graph", nullptr),
        m_seeking(
            GetOwner(), m_stateLock, [this] { return Renderers(); }, m_events) {}
  ~CFilterGraph() override;

  // Several bases each bring their own IUnknown; the macro gives them one shared implementation
  // that forwards to the owner.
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

  // IMediaEvent / IMediaEventEx and IMediaEventSink: the event queue, which never waits for
  // the state lock.
  HRESULT GetEventHandle(OAEVENT* hEvent) override { return m_events.GetEventHandle(hEvent); }
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                   LONG msTimeout) override {
    return m_events.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
  }
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override {
    return m_events.WaitForCompletion(msTimeout, pEvCode);
  }
  HRESULT CancelDefaultHandling(LONG lEvCode) override {
    return m_events.CancelDefaultHandling(lEvCode);
  }
  HRESULT RestoreDefaultHandling(LONG lEvCode) override {
    return m_events.RestoreDefaultHandling(lEvCode);
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override {
    return m_events.SetNotifyFlags(lNoNotifyFlags);
  }
  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override {
    return m_events.GetNotifyFlags(lplNoNotifyFlags);
  }
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override {
    return m_events.Notify(EventCode, EventParam1, EventParam2);
  }

 private:
  // The name is the one the filter was told when it joined, which can differ from the one the
  // caller asked for.
  struct Entry {
    StComRef<IBaseFilter> filter;
    std::u16string name;
  };
  IFilterGraph* AsGraph() { return static_cast<IGraphBuilder*>(this); }
  bool Contains(IBaseFilter* filter) const;
  bool NameTaken(const std::u16string& name) const;
  // The filters in the order state changes reach them: every filter after those downstream of it.
  std::vector<IBaseFilter*> DownstreamFirst() const;
  bool IsRenderer(IBaseFilter* filter) const;
  // The filters that complete a run (see FilterGraph.h); state lock held.
  std::vector<IBaseFilter*> Renderers() const;
  HRESULT PauseFilters();
  HRESULT RunFilters();
  HRESULT StopFilters();
  // A new run from stopped: the event queue starts over, armed for the current renderers.
  void BeginRun() { m_events.BeginRun(Renderers()); }

  CCritSec m_stateLock;  // the graph's state lock: filter list, connections and state changes
  std::vector<Entry> m_filters;
  FILTER_STATE m_state = State_Stopped;
  CGraphEvents m_events;
  // Declared after m_stateLock and m_events because its constructor is given both, and members are
  // built in declaration order.
  CGraphSeeking m_seeking;
};

// Filters may outlive the graph when the application still holds them, so each is told that it has
// left. Stopping comes first, since pins normally refuse to disconnect while their filter is
// active. Disconnecting each filter's own pins covers both ends of a connection between two
// members.
CFilterGraph::~CFilterGraph() {
  StopFilters();
  // Connections hold references on the peers' filters: break them so every filter can go.
  for (const Entry& e : m_filters)
    for (const StComRef<IPin>& pin : PinsOf(e.filter.Get())) pin->Disconnect();
  for (const Entry& e : m_filters) e.filter->JoinFilterGraph(nullptr, nullptr);
  m_filters.clear();
}

// IDispatch is inherited twice, so one of the two bases has to be picked, and it must be the same
// one each time. IMediaSeeking comes from the member object m_seeking; anything not listed here,
// IUnknown included, is left to CUnknown.
HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
    return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (riid == IID_IMediaControl || riid == IID_IDispatch)
    return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
    return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(&m_seeking, ppv);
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
  // The same filter object cannot join twice, even under another name.
  if (Contains(pFilter)) return VFW_E_DUPLICATE_NAME;
  std::u16string name = pName != nullptr ? std::u16string(pName) : std::u16string();
  HRESULT result = S_OK;
  // A missing name is replaced silently and gives S_OK, while a taken one is replaced and reported
  // with VFW_S_DUPLICATE_NAME, which is still a success code. With "Sink" already present, a
  // second "Sink" becomes "Sink 0001" and a third "Sink 0002"; a filter without a name becomes
  // "Filter 0001". The number is padded to four digits, and the search ends at 9999.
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
    // Reached with a taken name only when no numbered candidate was free.
    if (NameTaken(name)) return VFW_E_DUPLICATE_NAME;
  }
  // The filter joins before it is listed, so one that refuses leaves the graph unchanged.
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
  // Checked after the lookup, so an unknown filter gives VFW_E_NOT_FOUND in any state.
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  for (const StComRef<IPin>& pin : PinsOf(pFilter)) {
    // Disconnect on a pin clears only that pin's side, so the peer has to be told as well. The
    // peer is fetched first, because after its own disconnect the pin no longer knows it.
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
  // Plain pointers are enough here: the state lock is held until the enumerator has taken its own
  // references.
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
  // Swapped pins are refused, not exchanged; the caller must pass the output pin first.
  if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;
  IBaseFilter* from = FilterOf(ppinOut);
  IBaseFilter* to = FilterOf(ppinIn);
  // Contains only compares addresses, so it can be given the uncounted pointers from FilterOf.
  // Once it succeeds, the graph's own references keep both filters alive.
  if (from == nullptr || to == nullptr || !Contains(from) || !Contains(to)) return VFW_E_NOT_FOUND;
  // Only a filter wired to itself is caught here. A loop through several filters is not detected
  // at this point; DownstreamFirst cuts it when it walks the graph.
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
  // The media type is negotiated anew instead of reusing the old one. If no type is agreed, both
  // pins stay disconnected and the error is returned.
  return out->Connect(in.Get(), nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  // Only this pin is released; the caller has to disconnect the peer with a call of its own.
  return ppin->Disconnect();
}

// A depth-first walk that lists a filter after everything its output pins lead to. For source,
// decoder, renderer added in that order, visit(source) descends to the renderer first, giving
// renderer, decoder, source. A filter feeding two branches is listed once, after both. The
// pointers are uncounted, so the result must be used under the state lock.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() const {
  std::vector<IBaseFilter*> order;
  std::vector<IBaseFilter*> visiting;
  std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
    // This test has to come first: entries are never taken out of visiting, so a finished filter
    // is in both lists. Only one found in visiting alone is still being explored, which means a
    // cycle.
    if (std::find(order.begin(), order.end(), f) != order.end()) return;
    if (std::find(visiting.begin(), visiting.end(), f) != visiting.end())
      return;  // a cycle: cut it
    visiting.push_back(f);
    for (const StComRef<IPin>& pin : PinsOf(f)) {
      if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
      const StComRef<IPin> peer = PeerOf(pin.Get());
      if (!peer) continue;
      IBaseFilter* down = FilterOf(peer.Get());
      // A peer outside this graph is not followed, since its state is not the graph's to change.
      if (down != nullptr && Contains(down)) visit(down);
    }
    order.push_back(f);
  };
  // Starting from each member also reaches filters with no connections.
  for (const Entry& e : m_filters) visit(e.filter.Get());
  return order;
}

// The flag alone is enough, even with no input connected. Otherwise at least one input must be
// connected, so that a run does not wait for the completion of an idle filter. Beyond that, either
// the filter has no output pins or a connected input reports that it leads to none.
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
    // Starts at one so that a pin which answers S_OK without writing the count is not taken for a
    // rendering one.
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

// Stops at the first failure and leaves the filters before it paused; the caller has to stop the
// graph.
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

// Goes on past a failing filter so that the others still stop, and returns the first failure.
// Stopping two filters that fail with different codes reports the code of the one further
// downstream when they lie on one chain.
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
  // Arming comes before the filters are paused, because they may send events as soon as they are.
  // Pausing from running does not start a new run, so queued events and completions already
  // counted are left alone.
  if (fromStopped) BeginRun();
  const HRESULT hr = PauseFilters();
  if (FAILED(hr)) {
    // A filter that cannot pause leaves the whole graph stopped.
    m_events.EndRun();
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
    // Pause takes the state lock again on the same thread, so the lock has to be recursive. Going
    // through it gives filters the stopped, paused, running sequence they expect.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = RunFilters();
  if (FAILED(hr)) {
    // A failed run falls back to stopped, not to paused, even if the graph was paused before the
    // call.
    m_events.EndRun();
    StopFilters();
    m_state = State_Stopped;
    return hr;
  }
  m_state = State_Running;
  return S_OK;
}

// There is no early return when already stopped, so filters are told to stop regardless of the
// recorded state. The state becomes stopped even if a filter reports a failure, which is only
// passed on to the caller.
HRESULT CFilterGraph::Stop() {
  CAutoLock hold(&m_stateLock);
  // Completions from streaming threads that race the stop belong to no run any more.
  m_events.EndRun();
  const HRESULT hr = StopFilters();
  m_state = State_Stopped;
  return hr;
}

// The timeout is unused: state changes finish under the lock, so the caller waits for the lock and
// then reads a settled state.
HRESULT CFilterGraph::GetState(LONG, OAFilterState* pfs) {
  if (pfs == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  *pfs = m_state;
  return S_OK;
}

}  // namespace

HRESULT CreateFilterGraph(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* graph = new (std::nothrow) CFilterGraph();
  if (graph == nullptr) return E_OUTOFMEMORY;
  // CUnknown starts with a count of zero. This temporary reference keeps the graph alive during
  // the query; releasing it leaves the caller with the only reference, or deletes the graph when
  // the interface was refused.
  graph->NonDelegatingAddRef();
  const HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}
