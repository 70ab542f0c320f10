#include "graphengine2/DxTask.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include "com/Activation.h"
#include "com/Com.h"
#include "dshow/Uuids.h"

CDxTask::CDxTask() = default;

CDxTask::~CDxTask() {
  Cancel();
  if (m_thread.joinable()) m_thread.join();
}

void CDxTask::SetVideoWindow(CDirectShowWindow* window, IUnknown*) { m_window = window; }

void CDxTask::SetData(std::vector<SDxTaskItem> items) {
  if (!m_running) m_items = std::move(items);
}

void CDxTask::SetFilterFactory(FilterFactory factory) {
  if (!m_running) m_factory = std::move(factory);
}

bool CDxTask::Start() {
  if (m_running) return false;
  if (m_thread.joinable()) m_thread.join();
  m_cancel = false;
  m_results.assign(m_items.size(), SDxItemResult{});
  {
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = false;
  }
  m_running = true;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    m_running = false;
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    return false;
  }
  return true;
}

void CDxTask::Cancel() { m_cancel = true; }

bool CDxTask::Wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> hold(m_doneLock);
  if (milliseconds == INFINITE) {
    m_doneSignal.wait(hold, [this] { return m_done; });
    return true;
  }
  return m_doneSignal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                               [this] { return m_done; });
}

HRESULT CDxTask::MakeFilter(REFCLSID clsid, IBaseFilter** filter) {
  std::lock_guard<std::mutex> hold(m_makeLock);
  if (m_factory) return m_factory(clsid, filter);
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(filter));
}

void CDxTask::SetJobs(int jobs) {
  if (!m_running) m_jobs = jobs > 0 ? std::min(jobs, MostJobs()) : DefaultJobs();
}

int CDxTask::DefaultJobs() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::min(std::max(cores, 1), MostJobs());
}

int CDxTask::MostJobs(int cores, std::uint64_t availableBytes) {
  constexpr int kMost = 64;
  constexpr int kPerCore = 4;
  constexpr std::uint64_t kBytesEach = 60ull << 20;
  const std::uint64_t byMemory = availableBytes / kBytesEach;
  const std::uint64_t most =
      std::min<std::uint64_t>({kMost, std::uint64_t(std::max(cores, 1)) * kPerCore, byMemory});
  return static_cast<int>(std::max<std::uint64_t>(most, 1));
}

int CDxTask::MostJobs() {
  // What the kernel counts as available for new work (free memory and what can be reclaimed);
  // without it, the free memory.
  std::uint64_t available = 0;
  if (std::FILE* info = std::fopen("/proc/meminfo", "re")) {
    char line[128];
    unsigned long long kB = 0;
    while (std::fgets(line, sizeof line, info) != nullptr)
      if (std::sscanf(line, "MemAvailable: %llu kB", &kB) == 1) {
        available = std::uint64_t(kB) * 1024;
        break;
      }
    std::fclose(info);
  }
  if (available == 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) available = std::uint64_t(pages) * std::uint64_t(size);
  }
  return MostJobs(static_cast<int>(std::thread::hardware_concurrency()), available);
}

void CDxTask::Broadcast(LONG code, void* record) {
  std::lock_guard<std::mutex> hold(m_broadcastLock);
  BroadcastMessage(code, record, nullptr);
}

void CDxTask::OnItemEnded(LONG, const SDxTaskItem&, SDxItemResult&) {}

void CDxTask::RunItem(std::size_t i, SDxTaskEnded& ended) {
  const SDxTaskItem& item = m_items[i];
  const LONG index = static_cast<LONG>(i);
  SDxItemStarted itemStarted{index, item.source.c_str(), item.output.c_str()};
  Broadcast(kDxTaskItemStarted, &itemStarted);
  SDxItemResult result = Convert(index, item);
  if (result.output.empty()) result.output = item.output;
  OnItemEnded(index, item, result);
  m_results[i] = result;
  SDxItemEnded itemEnded{index,
                         result.succeeded ? TRUE : FALSE,
                         result.cancelled ? TRUE : FALSE,
                         result.result,
                         result.error.c_str(),
                         result.output.c_str(),
                         static_cast<LONG>(result.damagedPackets),
                         result.warning.c_str(),
                         result.unread.c_str(),
                         result.gaps ? TRUE : FALSE,
                         result.succeeded ? result.seconds : 0.0};
  std::lock_guard<std::mutex> hold(m_broadcastLock);
  BroadcastMessage(kDxTaskItemEnded, &itemEnded, nullptr);
  if (result.succeeded)
    ++ended.succeeded;
  else if (!result.cancelled)
    ++ended.failed;
}

void CDxTask::Run() {
  HRESULT com = CoInitialize(nullptr);
  SDxTaskStarted started{static_cast<LONG>(m_items.size())};
  Broadcast(kDxTaskStarted, &started);
  SDxTaskEnded ended{0, 0, FALSE};
  m_placed.clear();
  // Items are taken in the list's order by whichever thread is free first.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      if (m_cancel) return;
      const std::size_t i = next++;
      if (i >= m_items.size()) return;
      RunItem(i, ended);
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(m_jobs, 1)), m_items.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < helpers; ++t) {
    try {
      threads.emplace_back([&] {
        const HRESULT own = CoInitialize(nullptr);
        work();
        if (SUCCEEDED(own)) CoUninitialize();
      });
    } catch (const std::system_error&) {
      break;  // fewer at once, none lost: this thread works too
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  ended.cancelled = m_cancel ? TRUE : FALSE;
  Broadcast(kDxTaskEnded, &ended);
  if (SUCCEEDED(com)) CoUninitialize();
  m_running = false;
  {
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
  }
  m_doneSignal.notify_all();
}

void CDxTask::Progress(LONG index, double position, double duration) {
  LONG percent = -1;
  if (duration > 0)
    percent = static_cast<LONG>(std::clamp(position / duration * 100.0, 0.0, 100.0));
  SDxProgress progress{index, position, duration > 0 ? duration : -1.0, percent};
  Broadcast(kDxTaskProgress, &progress);
}
