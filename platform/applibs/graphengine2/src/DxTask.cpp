#include "graphengine2/DxTask.h"

#include <algorithm>
#include <system_error>

#include "com/Activation.h"
#include "com/Com.h"
#include "dshow/Uuids.h"

CDxTask::CDxTask() = default;

CDxTask::~CDxTask() {
  Cancel();
  if (m_Thread.joinable()) m_Thread.join();
}

void CDxTask::SetVideoWindow(CDirectShowWindow* window, IUnknown*) { m_Window = window; }

void CDxTask::SetData(std::vector<SDxTaskItem> items) {
  if (!m_Running) m_Items = std::move(items);
}

void CDxTask::SetFilterFactory(FilterFactory factory) {
  if (!m_Running) m_Factory = std::move(factory);
}

bool CDxTask::Start() {
  if (m_Running) return false;
  if (m_Thread.joinable()) m_Thread.join();
  m_Cancel = false;
  m_Results.assign(m_Items.size(), SDxItemResult{});
  {
    std::lock_guard<std::mutex> hold(m_DoneLock);
    m_Done = false;
  }
  m_Running = true;
  try {
    m_Thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_Running = false;
    std::lock_guard<std::mutex> hold(m_DoneLock);
    m_Done = true;
    return false;
  }
  return true;
}

void CDxTask::Cancel() { m_Cancel = true; }

bool CDxTask::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> hold(m_DoneLock);
  if (milliseconds == INFINITE) {
    m_DoneSignal.wait(hold, [this] { return m_Done; });
    return true;
  }
  return m_DoneSignal.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_Done; });
}

HRESULT CDxTask::MakeFilter(REFCLSID clsid, IBaseFilter** filter) {
  if (m_Factory) return m_Factory(clsid, filter);
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

void CDxTask::Run() {
  HRESULT com = CoInitialize(nullptr);
  SDxTaskStarted started{static_cast<LONG>(m_Items.size())};
  BroadcastMessage(kDxTaskStarted, &started, nullptr);
  SDxTaskEnded ended{0, 0, FALSE};
  for (std::size_t i = 0; i < m_Items.size(); ++i) {
    if (m_Cancel) break;
    const SDxTaskItem& item = m_Items[i];
    const LONG index = static_cast<LONG>(i);
    SDxItemStarted itemStarted{index, item.source.c_str(), item.output.c_str()};
    BroadcastMessage(kDxTaskItemStarted, &itemStarted, nullptr);
    SDxItemResult result = Convert(index, item);
    m_Results[i] = result;
    SDxItemEnded itemEnded{index,
                           result.succeeded ? TRUE : FALSE,
                           result.cancelled ? TRUE : FALSE,
                           result.result,
                           result.error.c_str(),
                           item.output.c_str(),
                           static_cast<LONG>(result.damagedPackets)};
    BroadcastMessage(kDxTaskItemEnded, &itemEnded, nullptr);
    if (result.succeeded) ++ended.succeeded;
    else if (!result.cancelled) ++ended.failed;
  }
  ended.cancelled = m_Cancel ? TRUE : FALSE;
  BroadcastMessage(kDxTaskEnded, &ended, nullptr);
  if (SUCCEEDED(com)) CoUninitialize();
  m_Running = false;
  {
    std::lock_guard<std::mutex> hold(m_DoneLock);
    m_Done = true;
  }
  m_DoneSignal.notify_all();
}

void CDxTask::Progress(LONG index, double position, double duration) {
  LONG percent = -1;
  if (duration > 0) percent = static_cast<LONG>(std::clamp(position / duration * 100.0, 0.0, 100.0));
  SDxProgress progress{index, position, duration > 0 ? duration : -1.0, percent};
  BroadcastMessage(kDxTaskProgress, &progress, nullptr);
}
