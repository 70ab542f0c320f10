/*
 * Runs a list of items through Convert on several threads and broadcasts the start, progress and
 * end. Start launches a thread for Run, which adds workers and then takes items itself through
 * Work and RunItem until none is left to take. m_itemsLock guards the list, its results, cancel
 * flags and counters, where one index stands for the same item throughout; m_broadcastLock lets
 * one message out at a time and guards the totals; m_doneLock guards the flag that Wait watches.
 * The list is set before Start, and AddItems extends it during a run.
 */
#include "graphengine2/DxTask.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <utility>

#include "com/Activation.h"
#include "com/Com.h"
#include "dshow/Uuids.h"

CDxTask::CDxTask() = default;

CDxTask::~CDxTask() {
  Cancel();
  // A std::thread destroyed while joinable terminates the process, so the thread is joined once
  // Cancel has told it to stop.
  if (m_thread.joinable()) m_thread.join();
}

void CDxTask::SetVideoWindow(CDirectShowWindow* window, IUnknown*) { m_window = window; }

void CDxTask::SetData(std::vector<SDxTaskItem> items) {
  if (m_running) return;
  std::lock_guard<std::mutex> hold(m_itemsLock);
  m_items.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void CDxTask::SetFilterFactory(FilterFactory factory) {
  if (!m_running) m_factory = std::move(factory);
}

bool CDxTask::Start() {
  if (m_running) return false;
  // The last run's thread may have finished without being joined, and assigning over a joinable
  // thread would terminate the process.
  if (m_thread.joinable()) m_thread.join();
  m_cancel = false;
  m_stopTaking = false;
  m_paused = false;
  {
    std::lock_guard<std::mutex> hold(m_itemsLock);
    m_results.assign(m_items.size(), SDxItemResult{});
    m_itemCancel.clear();
    for (std::size_t i = 0; i < m_items.size(); ++i) m_itemCancel.emplace_back(false);
    m_next = 0;
    m_working = 0;
    m_busy = 0;
    m_ending = false;
  }
  {
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = false;
  }
  // Set before the thread exists: Run clears it at its end, and a short run could otherwise finish
  // first and have its false overwritten.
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

void CDxTask::Cancel() {
  m_cancel = true;
  // With the lock taken before the notice, a worker has either not yet tested m_cancel or is
  // already waiting; without it the wake-up could fall between the two and be lost.
  std::lock_guard<std::mutex> hold(m_itemsLock);
  m_pauseEnded.notify_all();
  // The sources read each item's own flag.
  for (std::atomic<bool>& cancel : m_itemCancel) cancel = true;
}

// Returns the index of the first new item, or -1 when the run takes no more: with three items
// listed, adding two returns 3 and they become 3 and 4. m_ending is tested under the lock that
// sets it, so nothing is accepted once it is set.
LONG CDxTask::AddItems(std::vector<SDxTaskItem> items) {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  if (!m_running || m_ending || m_cancel || m_stopTaking) return -1;
  const LONG first = static_cast<LONG>(m_items.size());
  for (SDxTaskItem& item : items) {
    m_items.push_back(std::move(item));
    m_results.emplace_back();
    m_itemCancel.emplace_back(false);
  }
  AddWorkers();
  return first;
}

void CDxTask::CancelItem(LONG index) {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  if (index >= 0 && static_cast<std::size_t>(index) < m_itemCancel.size())
    m_itemCancel[static_cast<std::size_t>(index)] = true;
}

// Items under way run to their end, because their own flags stay untouched; a worker that comes
// back for another leaves instead.
void CDxTask::StopTaking() {
  m_stopTaking = true;
  std::lock_guard<std::mutex> hold(m_itemsLock);
  m_pauseEnded.notify_all();
}

void CDxTask::Pause(bool paused) {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  m_paused = paused;
  m_pauseEnded.notify_all();
}

std::vector<SDxItemResult> CDxTask::Results() const {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  return {m_results.begin(), m_results.end()};
}

bool CDxTask::Cancelled(LONG index) const {
  if (m_cancel) return true;
  std::lock_guard<std::mutex> hold(m_itemsLock);
  return m_itemCancel[static_cast<std::size_t>(index)];
}

std::atomic<bool>* CDxTask::CancelFlag(LONG index) {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  return &m_itemCancel[static_cast<std::size_t>(index)];
}

std::vector<std::string> CDxTask::Sources() const {
  std::lock_guard<std::mutex> hold(m_itemsLock);
  std::vector<std::string> sources;
  for (const SDxTaskItem& item : m_items) sources.push_back(item.source);
  return sources;
}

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

// The smallest of 64, four per core and one per 60 MiB, but at least 1. With 8 cores and 1 GiB
// available that is min(64, 32, 17) = 17; with 0 bytes it is 1.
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

void CDxTask::RunItem(std::size_t i) {
  SDxTaskItem item;
  {
    std::lock_guard<std::mutex> hold(m_itemsLock);
    item = m_items[i];
  }
  const LONG index = static_cast<LONG>(i);
  SDxItemStarted itemStarted{index, item.source.c_str(), item.output.c_str()};
  Broadcast(kDxTaskItemStarted, &itemStarted);
  SDxItemResult result = Convert(index, item);
  if (result.output.empty()) result.output = item.output;
  OnItemEnded(index, item, result);
  {
    // Stored before the message goes out, so a listener that calls Results finds this item's
    // result.
    std::lock_guard<std::mutex> hold(m_itemsLock);
    m_results[i] = result;
  }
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
  // Locked here rather than through Broadcast, which would lock the same non-recursive mutex
  // again; the message and the tally go together. A cancelled item counts as neither succeeded nor
  // failed.
  std::lock_guard<std::mutex> hold(m_broadcastLock);
  BroadcastMessage(kDxTaskItemEnded, &itemEnded, nullptr);
  if (result.succeeded)
    ++m_ended.succeeded;
  else if (!result.cancelled)
    ++m_ended.failed;
}

void CDxTask::Work() {
  for (;;) {
    // An item stopped before it started is not started; its end is told outside the list's
    // lock, since a listener may call the task.
    std::vector<std::pair<LONG, std::string>> skipped;
    std::size_t i = 0;
    bool leave = false;
    {
      std::unique_lock<std::mutex> hold(m_itemsLock);
      // Paused, no item starts.
      m_pauseEnded.wait(hold, [this] { return !m_paused || m_cancel || m_stopTaking; });
      // Passes over items cancelled one by one: with 0 and 1 cancelled out of three, m_next goes
      // from 0 to 2 and the next round takes 2. Once the whole task is cancelled the loop stops,
      // so the items still waiting get no end message of their own.
      while (m_next < m_items.size() && m_itemCancel[m_next] && !m_cancel) {
        SDxItemResult& result = m_results[m_next];
        result.cancelled = true;
        result.result = E_ABORT;
        result.error = "Cancelled";
        result.output = m_items[m_next].output;
        skipped.emplace_back(static_cast<LONG>(m_next), result.output);
        ++m_next;
      }
      if (!skipped.empty()) {
      } else if (m_cancel || m_stopTaking || m_next >= m_items.size()) {
        // The last worker out ends the task: no item joins after that.
        leave = true;
        if (--m_working == 0) {
          m_ending = true;
          m_endingSignal.notify_all();
        }
      } else {
        i = m_next++;
        ++m_busy;
      }
    }
    for (const auto& [index, output] : skipped) {
      SDxItemEnded ended{index, FALSE, TRUE, E_ABORT, "Cancelled", output.c_str(),
                         0,     "",    "",   FALSE,   0.0};
      Broadcast(kDxTaskItemEnded, &ended);
    }
    if (leave) return;
    if (!skipped.empty()) continue;
    RunItem(i);
    std::lock_guard<std::mutex> hold(m_itemsLock);
    --m_busy;
  }
}

// Call with m_itemsLock held. With m_jobs 4, one item converting and two waiting, wanted is 3, so
// a single working thread is joined by two more.
void CDxTask::AddWorkers() {
  const std::size_t waiting = m_items.size() - std::min(m_next, m_items.size());
  // A thread for each item waiting beside those converting, up to the number at once; the
  // task's own thread works too, counted from the start, and a thread between items takes one.
  const std::size_t wanted =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(m_jobs, 1)), m_busy + waiting);
  while (static_cast<std::size_t>(m_working) < wanted) {
    try {
      m_workers.emplace_back([this] {
        const HRESULT own = CoInitialize(nullptr);
        Work();
        if (SUCCEEDED(own)) CoUninitialize();
      });
    } catch (const std::system_error&) {
      break;  // fewer at once, none lost: the others take what waits
    }
    // Counted only once the thread exists. The new thread cannot lower the count first, since Work
    // needs the lock held here.
    ++m_working;
  }
}

void CDxTask::Run() {
  HRESULT com = CoInitialize(nullptr);
  LONG count = 0;
  {
    std::lock_guard<std::mutex> hold(m_itemsLock);
    count = static_cast<LONG>(m_items.size());
  }
  SDxTaskStarted started{count};
  Broadcast(kDxTaskStarted, &started);
  {
    std::lock_guard<std::mutex> hold(m_broadcastLock);
    m_ended = SDxTaskEnded{0, 0, FALSE};
  }
  m_placed.clear();
  // Items are taken in the list's order by whichever thread is free first; this thread is one.
  {
    std::lock_guard<std::mutex> hold(m_itemsLock);
    m_working = 1;
    AddWorkers();
  }
  Work();
  std::vector<std::thread> workers;
  {
    std::unique_lock<std::mutex> hold(m_itemsLock);
    // This thread can run out of items while others still convert, and AddItems can add workers
    // until m_ending is set; after that m_workers is complete and can be joined.
    m_endingSignal.wait(hold, [this] { return m_ending; });
    workers.swap(m_workers);
  }
  for (std::thread& t : workers) t.join();
  SDxTaskEnded ended;
  {
    std::lock_guard<std::mutex> hold(m_broadcastLock);
    m_ended.cancelled = m_cancel ? TRUE : FALSE;
    ended = m_ended;
  }
  Broadcast(kDxTaskEnded, &ended);
  if (SUCCEEDED(com)) CoUninitialize();
  // Cleared before m_done is set, so a caller woken from Wait can call Start again at once; Start
  // then joins this thread.
  m_running = false;
  {
    std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
  }
  m_doneSignal.notify_all();
}

// Percent is cut to a whole number and held within 0 to 100: position 2 of 3 gives 66. A duration
// of zero or less is reported as -1, and so is the percent.
void CDxTask::Progress(LONG index, double position, double duration) {
  LONG percent = -1;
  if (duration > 0)
    percent = static_cast<LONG>(std::clamp(position / duration * 100.0, 0.0, 100.0));
  SDxProgress progress{index, position, duration > 0 ? duration : -1.0, percent};
  Broadcast(kDxTaskProgress, &progress);
}
