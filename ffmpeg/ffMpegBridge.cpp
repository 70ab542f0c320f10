/*
 * Finds, loads and binds the encoder bridge, and shares one instance across the process. Each
 * CffMpegBridge enters itself in a common list and works out its library path, but the library is
 * loaded only by the first Load. A StffMpegBridgeCall picks the front of the list and counts
 * itself in that bridge, and the destructor waits for this count to reach zero. One lock guards
 * both the list and the counts, while binding has a lock of its own in each bridge.
 */
#include "ffmpeg/ffMpegBridge.h"

#include <algorithm>
#include <condition_variable>
#include <string>
#include <vector>

#include "BasicUtils/Folders.h"
#include "BasicUtils/IniFile.h"

namespace {

constexpr char kLibraryName[] = "encbridge.so";
constexpr char kSeparator = '/';

// Every bridge alive in the process, oldest first; the first holds the process-wide role.
struct BridgeList {
  std::mutex lock;
  std::condition_variable callEnded;
  std::vector<CffMpegBridge*> bridges;
};

// Built on first use, by the first bridge's constructor at the latest, so the list also outlives a
// bridge with static lifetime.
BridgeList& Bridges() {
  static BridgeList list;
  return list;
}

std::string IniPath() { return std::string(SharedDataFolder()) + "etc.ini"; }

// Empty when the ini path is refused or the setting is absent; the constructor then uses the bare
// library name.
std::string ConfiguredFolder() {
  std::string iniPath = IniPath();
  CIniFile ini;
  if (!ini.SetPath(iniPath.c_str())) return {};
  CIniSetting setting("ffMpeg", "Encoder", ini);
  const char* value = setting.GetString(nullptr);
  return value ? value : "";
}

// The twenty-four entry points the filters need and the one optional (FFmpeg's last error
// lines), and nothing else.
static_assert(sizeof(CffMpegBridge::Entries) == (24 + 1) * sizeof(void*));

template <typename Fn>
void LookUp(HMODULE module, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace

CffMpegBridge::CffMpegBridge() {
  {
    BridgeList& list = Bridges();
    std::lock_guard<std::mutex> hold(list.lock);
    list.bridges.push_back(this);
  }
  std::string folder = ConfiguredFolder();
  if (folder.empty()) {
    SetPath(kLibraryName);
    return;
  }
  std::string path = folder;
  // Both "/opt/enc" and "/opt/enc/" lead to "/opt/enc/encbridge.so".
  if (path.back() != kSeparator) path += kSeparator;
  path += kLibraryName;
  // A folder whose library path does not fit is refused: nothing is loaded from anywhere.
  if (!SetPath(path.c_str())) {
    GiveUp();
    return;
  }
  m_kernel32.SetDllDirectory(folder.c_str());  // for the libraries the bridge itself needs
}

CffMpegBridge::~CffMpegBridge() {
  BridgeList& list = Bridges();
  std::unique_lock<std::mutex> hold(list.lock);
  auto& bridges = list.bridges;
  // Leaving the list comes first, so no new call can pick this bridge; the wait then releases the
  // lock, which running calls need to count themselves out.
  bridges.erase(std::remove(bridges.begin(), bridges.end(), this), bridges.end());
  list.callEnded.wait(hold, [this] { return m_calls == 0; });
  // The members, then the base, free the libraries once no call can reach them.
}

bool CffMpegBridge::Load() {
  // The fast path takes no lock. This acquire pairs with the release store below, so a thread that
  // reads true also sees the filled entry table.
  if (m_bound.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(m_bindLock);
  if (m_bound.load(std::memory_order_relaxed)) return true;
  if (!CDynamicLibrary::Load()) return false;
  Entries& e = m_entries;
  if (!e.ff_guess_format) {
#define EB_BOUND(ret, name, params, args) LookUp(m_module, e.name, #name);
#define EB_OPTIONAL(ret, name, params, args) LookUp(m_module, e.name, #name);
#include "encbridge/encbridge_entries.inc"
  }
  bool all = true;
// Only the required entries count here; a missing optional one stays null and does not fail the
// binding.
#define EB_BOUND(ret, name, params, args) all = all && e.name != nullptr;
#include "encbridge/encbridge_entries.inc"
  if (all) m_bound.store(true, std::memory_order_release);
  return all;
}

std::string CffMpegBridge::Problem() {
  if (Bind()) return {};
  const std::string advice =
      "; set the folder of encbridge.so as \"Encoder\" in the [ffMpeg] "
      "section of " +
      IniPath() + ", or reinstall";
  const std::string name = m_path[0] ? "\"" + std::string(m_path) + "\"" : kLibraryName;
  // After GiveUp the path is empty and LoadError is still ERROR_SUCCESS, so without this test the
  // switch would blame missing entry points.
  if (!m_path[0]) return "the encoder folder in " + IniPath() + " is too long" + advice;
  switch (LoadError()) {
    case ERROR_SUCCESS:
      return "the encoder bridge " + name +
             " lacks entry points the filter needs (another "
             "version?)" +
             advice;
    case ERROR_BAD_EXE_FORMAT:
      return "the encoder bridge " + name + " is damaged: it is not a whole library" + advice;
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return "the encoder bridge " + name + " is missing, or a library it needs is" + advice;
    default:
      return "the encoder bridge " + name + " cannot be loaded (error " +
             std::to_string(LoadError()) + ")" + advice;
  }
}

std::string ffBridgeProblem() {
  StffMpegBridgeCall call;
  if (CffMpegBridge* bridge = call.Bridge()) return bridge->Problem();
  return "no encoder bridge is set up";
}

CffMpegBridge* CffMpegBridge::ProcessBridge() {
  BridgeList& list = Bridges();
  std::lock_guard<std::mutex> hold(list.lock);
  return list.bridges.empty() ? nullptr : list.bridges.front();
}

StffMpegBridgeCall::StffMpegBridgeCall() {
  BridgeList& list = Bridges();
  std::lock_guard<std::mutex> hold(list.lock);
  // Choosing and counting happen under one lock; otherwise the bridge could be destroyed between
  // the two.
  m_bridge = list.bridges.empty() ? nullptr : list.bridges.front();
  if (m_bridge) ++m_bridge->m_calls;
}

StffMpegBridgeCall::~StffMpegBridgeCall() {
  if (!m_bridge) return;
  BridgeList& list = Bridges();
  // The answer is kept in a local because once the lock is released the bridge may already be
  // gone; only the list is touched after that.
  bool last;
  {
    std::lock_guard<std::mutex> hold(list.lock);
    last = --m_bridge->m_calls == 0;
  }
  if (last) list.callEnded.notify_all();
}
