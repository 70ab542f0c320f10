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

BridgeList& Bridges() {
  static BridgeList list;
  return list;
}

std::string ConfiguredFolder() {
  std::string iniPath = std::string(SharedDataFolder()) + "etc.ini";
  CIniFile ini;
  if (!ini.SetPath(iniPath.c_str())) return {};
  CIniSetting setting("ffMpeg", "Encoder", ini);
  const char* value = setting.GetString(nullptr);
  return value ? value : "";
}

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
  bridges.erase(std::remove(bridges.begin(), bridges.end(), this), bridges.end());
  list.callEnded.wait(hold, [this] { return m_calls == 0; });
  // The members, then the base, free the libraries once no call can reach them.
}

bool CffMpegBridge::Load() {
  if (m_bound.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(m_bindLock);
  if (m_bound.load(std::memory_order_relaxed)) return true;
  if (!CDynamicLibrary::Load()) return false;
  Entries& e = m_entries;
  if (!e.ff_guess_format) {
    LookUp(m_module, e.ff_av_rescale_q, "ff_av_rescale_q");
    LookUp(m_module, e.ff_av_d2q, "ff_av_d2q");
    LookUp(m_module, e.ff_av_free, "ff_av_free");
    LookUp(m_module, e.ff_av_freep, "ff_av_freep");
    LookUp(m_module, e.ff_avcodec_find_encoder, "ff_avcodec_find_encoder");
    LookUp(m_module, e.ff_avcodec_open, "ff_avcodec_open");
    LookUp(m_module, e.ff_avcodec_close, "ff_avcodec_close");
    LookUp(m_module, e.ff_avpicture_get_size, "ff_avpicture_get_size");
    LookUp(m_module, e.ff_avcodec_alloc_frame, "ff_avcodec_alloc_frame");
    LookUp(m_module, e.ff_avpicture_fill, "ff_avpicture_fill");
    LookUp(m_module, e.ff_img_convert, "ff_img_convert");
    LookUp(m_module, e.ff_avcodec_encode_video, "ff_avcodec_encode_video");
    LookUp(m_module, e.ff_avcodec_encode_audio, "ff_avcodec_encode_audio");
    LookUp(m_module, e.ff_av_register_all, "ff_av_register_all");
    LookUp(m_module, e.ff_guess_format, "ff_guess_format");
    LookUp(m_module, e.ff_av_alloc_format_context, "ff_av_alloc_format_context");
    LookUp(m_module, e.ff_av_set_parameters, "ff_av_set_parameters");
    LookUp(m_module, e.ff_url_fopen, "ff_url_fopen");
    LookUp(m_module, e.ff_url_fclose, "ff_url_fclose");
    LookUp(m_module, e.ff_av_write_header, "ff_av_write_header");
    LookUp(m_module, e.ff_av_write_trailer, "ff_av_write_trailer");
    LookUp(m_module, e.ff_av_write_frame, "ff_av_write_frame");
    LookUp(m_module, e.ff_av_new_stream, "ff_av_new_stream");
    LookUp(m_module, e.ff_av_init_packet, "ff_av_init_packet");
  }
  bool all = e.ff_av_rescale_q && e.ff_av_d2q && e.ff_av_free && e.ff_av_freep &&
             e.ff_avcodec_find_encoder && e.ff_avcodec_open && e.ff_avcodec_close &&
             e.ff_avpicture_get_size && e.ff_avcodec_alloc_frame && e.ff_avpicture_fill &&
             e.ff_img_convert && e.ff_avcodec_encode_video && e.ff_avcodec_encode_audio &&
             e.ff_av_register_all && e.ff_guess_format && e.ff_av_alloc_format_context &&
             e.ff_av_set_parameters && e.ff_url_fopen && e.ff_url_fclose && e.ff_av_write_header &&
             e.ff_av_write_trailer && e.ff_av_write_frame && e.ff_av_new_stream &&
             e.ff_av_init_packet;
  if (all) m_bound.store(true, std::memory_order_release);
  return all;
}

CffMpegBridge* CffMpegBridge::ProcessBridge() {
  BridgeList& list = Bridges();
  std::lock_guard<std::mutex> hold(list.lock);
  return list.bridges.empty() ? nullptr : list.bridges.front();
}

StffMpegBridgeCall::StffMpegBridgeCall() {
  BridgeList& list = Bridges();
  std::lock_guard<std::mutex> hold(list.lock);
  m_bridge = list.bridges.empty() ? nullptr : list.bridges.front();
  if (m_bridge) ++m_bridge->m_calls;
}

StffMpegBridgeCall::~StffMpegBridgeCall() {
  if (!m_bridge) return;
  BridgeList& list = Bridges();
  bool last;
  {
    std::lock_guard<std::mutex> hold(list.lock);
    last = --m_bridge->m_calls == 0;
  }
  if (last) list.callEnded.notify_all();
}
