#pragma once
// The graph's event queue and its completion counting, under a lock of their own. Filters
// notify from their streaming threads at any moment, also while the graph's thread holds the
// state lock to stop them; so nothing here ever takes, or waits for, the state lock. The
// graph calls in with the state lock held (BeginRun, EndRun, ResetCompletion): the order is
// always state lock, then event lock.
//
// EC_COMPLETE (unless its default handling is cancelled) reaches the application once per
// run, when every renderer armed at the start of the run has sent it, carrying the first
// failure any of them reported.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "dshow/Interfaces.h"
#include "win32/Handle.h"

class CGraphEvents {
 public:
  CGraphEvents();
  ~CGraphEvents();
  CGraphEvents(const CGraphEvents&) = delete;
  CGraphEvents& operator=(const CGraphEvents&) = delete;

  // A new run from stopped: forgets what an earlier run left in the queue and arms completion
  // for `renderers` (identities only, no references).
  void BeginRun(std::vector<IBaseFilter*> renderers);
  // The run is over: completions that race the stop belong to no run, and a wait for
  // completion ends.
  void EndRun();
  // A new position: each renderer completes anew.
  void ResetCompletion();

  // IMediaEventSink::Notify; any thread.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

  // IMediaEvent and IMediaEventEx.
  HRESULT GetEventHandle(OAEVENT* handle);
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout);
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code);
  HRESULT CancelDefaultHandling(LONG code);
  HRESULT RestoreDefaultHandling(LONG code);
  HRESULT SetNotifyFlags(LONG flags);
  HRESULT GetNotifyFlags(LONG* flags);

 private:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  void Push(LONG code, LONG_PTR param1, LONG_PTR param2);  // lock held
  void SignalQueue();      // lock held: the handle is set exactly while events wait
  void ClearCompletion();  // lock held

  std::mutex m_lock;
  std::condition_variable m_eventArrived;
  std::deque<Event> m_events;
  HANDLE m_handle = nullptr;  // manual-reset, owned
  LONG m_notifyFlags = 0;
  bool m_running = false;  // between the start from stopped and the stop
  bool m_defaultComplete = true;
  std::vector<IBaseFilter*> m_renderers;
  std::vector<IBaseFilter*> m_completed;
  bool m_completeSent = false;
  HRESULT m_completeResult = S_OK;
};
