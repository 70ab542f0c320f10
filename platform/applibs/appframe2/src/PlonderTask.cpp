/*
 * Converts the files of a list as one task and writes what happens back to the list's items.
 * Parallel vectors of ids, items, targets and ended flags are indexed like the engine's own items:
 * Take extends them while it builds the engine's items, Capture turns a raw notification into an
 * event, and Apply uses the event's index to update the right entry. SetData fills an idle task,
 * AddWaiting extends a running one. After a successful conversion an external tool may add the
 * output to a media library; if that fails, the item gets a warning and still counts as converted.
 */
#include "appframe2/PlonderTask.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "BasicUtils/Folders.h"
#include "appframe2/PlonderFormatDecision.h"
#include "mediadata2/ConversionList.h"
#include "winkit/FileUtils.h"

extern char** environ;

namespace {

// Gives each task its own number, by which Apply tells its events from those of another task.
std::atomic<DWORD> sNextSerial{1};

const char* SyncToolName(ESyncTarget target) {
  switch (target) {
    case ESyncTarget::ITunes:
      return "itunessync";
    case ESyncTarget::WindowsMedia:
      return "wmpsync";
    case ESyncTarget::None:
      break;
  }
  return nullptr;
}

const char* SyncLibraryName(ESyncTarget target) {
  return target == ESyncTarget::ITunes ? "iTunes" : "Windows Media Player";
}

// The tool's exit code, or -1 when it could not be run; `said` gets what it wrote.
int RunTool(const std::string& tool, const std::string& file, std::string& said) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of started programs. The duplicate made on standard output
  // does not carry the flag, so the tool can still write there.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(file.c_str()), nullptr};
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned == 0) {
    // Reading ends only when every write end is closed, which is why this process closed its own
    // copy first. Reading before waiting also matters: a tool that fills the pipe would block, and
    // waitpid would then never return.
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  if (spawned != 0) return -1;
  // The child must be waited for even when its output is of no interest, or it stays a zombie. One
  // killed by a signal has no exit code and gives -1.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The reason a sync tool gave after its message ("Error: Unable to sync to iTunes: no space
// left on the output device"), empty when it gave none.
std::string ToolReason(const std::string& said) {
  // In "Error: Unable to sync to iTunes: disk full" the search starts at 7, past the first colon,
  // so it stops after "iTunes" and yields "disk full". Later lines are ignored.
  std::string line = said.substr(0, said.find('\n'));
  const std::size_t at = line.find(": ", line.find("Error: ") == 0 ? 7 : 0);
  return at == std::string::npos ? std::string() : line.substr(at + 2);
}

}  // namespace

CPlonderTask::CPlonderTask() : m_serial(sNextSerial++) {}

CPlonderTask::~CPlonderTask() = default;

// Appends to the vectors and marks each item found as waiting. Entry i of the result belongs to
// the vector position that was the old size plus i.
std::vector<SDxTaskItem> CPlonderTask::Take(CPlonderData* data,
                                            const std::function<bool(DWORD)>& skip) {
  CPlonderFormatDecision decision;
  decision.SetData(data);
  std::vector<DWORD> ids;
  std::vector<SDxTaskItem> items = decision.MakeTaskItems(ids, skip);
  // Kept per entry, so files added after a change of settings get the new target while earlier
  // ones keep theirs.
  const SConversionTarget target = decision.GetTarget();
  // A list may hold many thousands of files: each is looked up once.
  std::unordered_map<DWORD, std::shared_ptr<CMediaConversionData>> byId;
  for (const auto& each : data->GetConversionList()->GetItems()) byId[each->GetId()] = each;
  for (DWORD id : ids) {
    const auto found = byId.find(id);
    // Sharing ownership keeps the item alive after its removal from the list, so late events still
    // have an object to update.
    std::shared_ptr<CMediaConversionData> item = found != byId.end() ? found->second : nullptr;
    if (item != nullptr) item->SetWaiting();
    m_ids.push_back(id);
    m_items.push_back(std::move(item));
    m_targets.push_back(target);
    m_ended.push_back(false);
  }
  return items;
}

// Refused while running, because the engine's indices point into these vectors. They are emptied
// first so that the first new item gets index 0.
void CPlonderTask::SetData(CPlonderData* data) {
  if (IsRunning() || data == nullptr) return;
  m_ids.clear();
  m_items.clear();
  m_targets.clear();
  m_ended.clear();
  m_endedCount = 0;
  SetData(Take(data, {}));
  SetJobs(data->GetSettings().jobs);
  m_sync = data->GetSettings().sync;
}

// One item can have an ended entry and a live one after being queued again; only the live one
// counts.
bool CPlonderTask::Holds(const CMediaConversionData* item) const {
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].get() == item && !m_ended[i]) return true;
  return false;
}

// Returns how many files were added, 0 when none was waiting, and -1 when the task is not running
// or takes no more.
int CPlonderTask::AddWaiting(CPlonderData* data) {
  if (data == nullptr || !IsRunning()) return -1;
  const std::size_t before = m_ids.size();
  // Ended entries are not held, so a failed or stopped file is taken again, under a new index.
  std::unordered_set<DWORD> held;
  for (std::size_t i = 0; i < m_ids.size(); ++i)
    if (!m_ended[i]) held.insert(m_ids[i]);
  std::vector<SDxTaskItem> items = Take(data, [&held](DWORD id) { return held.count(id) != 0; });
  if (items.empty()) return 0;
  // The engine's first new index must equal the old size for the vectors to stay aligned: with 5
  // entries and 3 added, 5 is expected here and 3 returned.
  const LONG first = AddItems(std::move(items));
  if (first == static_cast<LONG>(before)) return static_cast<int>(m_ids.size() - before);
  // Refused: the task is ending. What was marked waiting stays so, for the next task.
  m_ids.resize(before);
  m_items.resize(before);
  m_targets.resize(before);
  m_ended.resize(before);
  return -1;
}

// The entries themselves stay, since erasing one would shift the index of each later one.
void CPlonderTask::StopRemoved(const CConversionList& list) {
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (!m_ended[i] && m_items[i] != nullptr && list.IndexOf(m_items[i].get()) < 0)
      CancelItem(static_cast<LONG>(i));
}

// An ended item counts as 1 however it ended, a converting one as its fraction: 3 ended and one at
// 50 percent give 3.5.
double CPlonderTask::GetDone() const {
  double done = m_endedCount;
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (!m_ended[i] && m_items[i] != nullptr &&
        m_items[i]->GetState() == EConversionState::Converting && m_items[i]->GetPercent() > 0)
      done += m_items[i]->GetPercent() / 100.0;
  return done;
}

void CPlonderTask::CountEnded(int& converted, int& failed, int& stopped) const {
  converted = failed = stopped = 0;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (!m_ended[i] || m_items[i] == nullptr) continue;
    switch (m_items[i]->GetState()) {
      case EConversionState::Completed:
        ++converted;
        break;
      case EConversionState::Failed:
        ++failed;
        break;
      default:
        ++stopped;
        break;
    }
  }
}

void CPlonderTask::StopItem(const CMediaConversionData* item) {
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (!m_ended[i] && m_items[i].get() == item) CancelItem(static_cast<LONG>(i));
}

DWORD CPlonderTask::GetItemId(LONG index) const {
  return index >= 0 && static_cast<std::size_t>(index) < m_ids.size() ? m_ids[index] : 0;
}

// Empty for no target. The parts are joined without a separator, so the folder must end in one.
std::string CPlonderTask::SyncToolPath(ESyncTarget target) {
  const char* name = SyncToolName(target);
  return name != nullptr ? std::string(ExecutableFolder()) + name : std::string();
}

// Blocks until the tool has ended, as RunTool waits for it. `succeeded` is left alone whatever the
// tool returns.
void CPlonderTask::OnItemEnded(LONG, const SDxTaskItem&, SDxItemResult& result) {
  if (!result.succeeded || m_sync == ESyncTarget::None) return;
  const std::string tool = SyncToolPath(m_sync);
  std::string said;
  const int code = UFileUtils::FileExist(tool.c_str()) ? RunTool(tool, result.output, said) : -1;
  if (code == 0) return;
  const std::string reason = ToolReason(said);
  const std::string why = code < 0          ? "its tool (" + tool + ") cannot be run"
                          : !reason.empty() ? reason
                                            : "its tool ended with code " + std::to_string(code);
  if (!result.warning.empty()) result.warning += "; ";
  result.warning += "not added to " + std::string(SyncLibraryName(m_sync)) + ": " + why;
}

// `p` is read as the payload type that `code` stands for, so the two must belong together. It is
// not read at all for the start and end of the task. Null texts become empty, and an unknown code
// gives false.
bool CPlonderTask::Capture(LONG code, const void* p, DWORD serial, SEvent& e) {
  e = SEvent{};
  e.code = code;
  e.serial = serial;
  if (code == kDxTaskItemStarted) {
    const auto* m = static_cast<const SDxItemStarted*>(p);
    e.item = m->item;
    e.output = m->output != nullptr ? m->output : "";
  } else if (code == kDxTaskProgress) {
    const auto* m = static_cast<const SDxProgress*>(p);
    e.item = m->item;
    e.position = m->position;
    e.duration = m->duration;
    e.percent = m->percent;
  } else if (code == kDxTaskItemEnded) {
    const auto* m = static_cast<const SDxItemEnded*>(p);
    e.item = m->item;
    e.succeeded = m->succeeded != FALSE;
    e.cancelled = m->cancelled != FALSE;
    e.error = m->error != nullptr ? m->error : "";
    e.output = m->output != nullptr ? m->output : "";
    e.warning = m->warning != nullptr ? m->warning : "";
    // Apply passes on one warning text, so the unread text is joined to it.
    if (m->unread != nullptr && *m->unread != '\0')
      e.warning += (e.warning.empty() ? "" : "; ") + std::string(m->unread);
  } else {
    return code == kDxTaskStarted || code == kDxTaskEnded;
  }
  return true;
}

void CPlonderTask::Apply(const SEvent& e) {
  if (e.serial != m_serial || e.item < 0 || static_cast<std::size_t>(e.item) >= m_items.size())
    return;
  const auto index = static_cast<std::size_t>(e.item);
  CMediaConversionData* item = m_items[index].get();
  // An entry ends once: a repeated end or late progress must not change the count or the final
  // state.
  if (item == nullptr || m_ended[index]) return;
  if (e.code == kDxTaskItemEnded) {
    // Flag and count change together, or GetDone would count the item twice or not at all.
    m_ended[index] = true;
    ++m_endedCount;
  }
  if (e.code == kDxTaskItemStarted) {
    item->SetTarget(m_targets[index]);
    item->SetStarted(e.output);
  } else if (e.code == kDxTaskProgress) {
    item->SetProgress(e.position, e.duration, static_cast<int>(e.percent));
  } else if (e.code == kDxTaskItemEnded) {
    if (e.succeeded)
      item->SetCompleted(e.output, e.warning);
    else if (e.cancelled)
      item->SetStopped();
    else
      item->SetFailed(e.error);
  }
}
