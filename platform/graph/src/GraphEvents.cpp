/*
 * Queues the graph's events for the application and folds the renderers' separate EC_COMPLETE
 * notices into one per run. Notify either queues an event at once or counts it first; GetEvent
 * then hands events out in arrival order, while WaitForCompletion picks the first terminal one
 * from anywhere in the queue. One mutex guards the queue, the counting state and the flags. The
 * condition variable wakes threads waiting in these methods, and the Win32 event tells outside
 * code that the queue holds something.
 */
#include "GraphEvents.h"

#include <algorithm>
#include <chrono>

#include "dshow/Errors.h"
#include "dshow/EventCodes.h"
#include "win32/Sync.h"

namespace {

// Waits until `ready` or the time-out (milliseconds; INFINITE or a negative value waits).
template <typename Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& hold, LONG msTimeout,
             Pred ready) {
  if (msTimeout < 0 || static_cast<DWORD>(msTimeout) == INFINITE) {
    cv.wait(hold, ready);
    return true;
  }
  // A zero time-out only tests the predicate and returns, so GetEvent with 0 is a poll.
  return cv.wait_for(hold, std::chrono::milliseconds(msTimeout), ready);
}

bool IsTerminal(LONG code) {
  return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

}  // namespace

CGraphEvents::CGraphEvents() : m_handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CGraphEvents::~CGraphEvents() {
  if (m_handle != nullptr) CloseHandle(m_handle);
}

void CGraphEvents::BeginRun(std::vector<IBaseFilter*> renderers) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_events.clear();
  // The handle is manual-reset, so it would stay set from the earlier run if it were not brought
  // in line with the emptied queue.
  SignalQueue();
  m_renderers = std::move(renderers);
  ClearCompletion();
  m_running = true;
}

void CGraphEvents::EndRun() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_running = false;
  // Makes WaitForCompletion test m_running again; a thread in GetEvent finds the queue unchanged
  // and keeps waiting.
  m_eventArrived.notify_all();
}

void CGraphEvents::ResetCompletion() {
  std::lock_guard<std::mutex> hold(m_lock);
  ClearCompletion();
}

void CGraphEvents::ClearCompletion() {
  m_completed.clear();
  m_completeSent = false;
  m_completeResult = S_OK;
}

void CGraphEvents::Push(LONG code, LONG_PTR param1, LONG_PTR param2) {
  m_events.push_back({code, param1, param2});
  SignalQueue();
  m_eventArrived.notify_all();
}

void CGraphEvents::SignalQueue() {
  if (m_handle == nullptr) return;
  if (m_events.empty())
    ResetEvent(m_handle);
  else
    SetEvent(m_handle);
}

HRESULT CGraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> hold(m_lock);
  // With default handling cancelled, each EC_COMPLETE is queued as it came, its filter still in
  // param2, whether or not a run is on.
  if (code != EC_COMPLETE || !m_defaultComplete) {
    Push(code, param1, param2);
    return S_OK;
  }
  if (!m_running || m_completeSent) return S_OK;
  auto* filter = reinterpret_cast<IBaseFilter*>(param2);
  const bool known = std::find(m_renderers.begin(), m_renderers.end(), filter) != m_renderers.end();
  // A completion from a filter that was not armed is swallowed. With no renderers armed there is
  // nothing to match against, so the first completion of the run passes and is sent on.
  if (!m_renderers.empty() && !known) return S_OK;
  // A renderer that completes twice is counted once, or it could stand in for one that is still
  // playing.
  if (known && std::find(m_completed.begin(), m_completed.end(), filter) == m_completed.end())
    m_completed.push_back(filter);
  // Keeps the first failure only: results S_OK, E_FAIL, E_ABORT from three renderers end as one
  // EC_COMPLETE carrying E_FAIL.
  if (FAILED(static_cast<HRESULT>(param1)) && SUCCEEDED(m_completeResult))
    m_completeResult = static_cast<HRESULT>(param1);
  if (m_completed.size() >= m_renderers.size()) {
    m_completeSent = true;
    Push(EC_COMPLETE, m_completeResult, 0);
  }
  return S_OK;
}

HRESULT CGraphEvents::GetEventHandle(OAEVENT* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = reinterpret_cast<OAEVENT>(m_handle);
  return m_handle != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CGraphEvents::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock<std::mutex> hold(m_lock);
  if (!WaitFor(m_eventArrived, hold, msTimeout, [&] { return !m_events.empty(); })) {
    *code = 0;
    *param1 = *param2 = 0;
    return E_ABORT;
  }
  const Event e = m_events.front();
  m_events.pop_front();
  // The handle stays set while further events wait and is reset when the last one is taken.
  SignalQueue();
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

HRESULT CGraphEvents::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = 0;
  std::unique_lock<std::mutex> hold(m_lock);
  // Searches afresh on each call, because the lock is released during the wait and other threads
  // may add or remove events, which invalidates deque iterators.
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
  // The wait may have ended through EndRun alone; a terminal event queued before the stop is still
  // delivered.
  if (it == m_events.end()) return VFW_E_WRONG_STATE;
  *code = it->code;
  // Only the terminal event is removed; events before and after it stay for GetEvent.
  m_events.erase(it);
  SignalQueue();
  return S_OK;
}

HRESULT CGraphEvents::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> hold(m_lock);
  m_defaultComplete = false;
  return S_OK;
}

HRESULT CGraphEvents::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return S_FALSE;
  std::lock_guard<std::mutex> hold(m_lock);
  m_defaultComplete = true;
  return S_OK;
}

HRESULT CGraphEvents::SetNotifyFlags(LONG flags) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_notifyFlags = flags;
  return S_OK;
}

HRESULT CGraphEvents::GetNotifyFlags(LONG* flags) {
  if (flags == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  *flags = m_notifyFlags;
  return S_OK;
}
