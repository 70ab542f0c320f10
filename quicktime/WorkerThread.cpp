/*
 * Runs an overridable body on a thread, one run at a time: Start first waits for the previous run
 * and closes its handle.
 */
#include "quicktime/WorkerThread.h"

#include "win32/Handle.h"
#include "win32/Sync.h"

CWorkerThread::~CWorkerThread() { Wait(); }

bool CWorkerThread::Start(void* context) {
  Wait();
  m_context = context;
  m_running = true;
  // Created suspended so that m_thread and m_threadId are stored before the body can run.
  m_thread = CreateThread(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &m_threadId);
  if (m_thread == nullptr) {
    m_running = false;
    return false;
  }
  ResumeThread(m_thread);
  return true;
}

void CWorkerThread::Wait() {
  if (m_thread == nullptr) return;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

void CWorkerThread::ExecuteSelf(void*) {}

DWORD CWorkerThread::ThreadProc(LPVOID parameter) {
  auto* self = static_cast<CWorkerThread*>(parameter);
  self->ExecuteSelf(self->m_context);
  self->m_running = false;
  return 0;
}
