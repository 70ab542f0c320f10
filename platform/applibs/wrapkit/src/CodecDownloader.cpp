/*
 * Checks at start-up whether any export filter can be created, and describes the build for message
 * boxes. PromptAtStartup tries each device profile's filter in turn and keeps a reason only when
 * all of them fail. DescribeBuild is independent of that result and looks up the libraries and the
 * QuickTime layer on every call.
 */
#include "wrapkit/CodecDownloader.h"

#include "BasicUtils/Folders.h"
#include "appframe2/DeviceProfile.h"
#include "com/Activation.h"
#include "com/Com.h"
#include "dshow/Interfaces.h"
#include "dshow/Uuids.h"
#include "graphengine2/MediaDescription.h"
#include "mfc/FrameWnd.h"
#include "winkit/FileUtils.h"

void CCodecDownloader::PromptAtStartup(CFrameWnd* frame) {
  m_problem.clear();
  const HRESULT com = CoInitialize(nullptr);
  int usable = 0;
  for (const SDeviceProfile& device : DeviceProfiles()) {
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(CoCreateInstance(device.exportFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
        filter != nullptr) {
      // The filter was made only as a test; it must be released before CoUninitialize below.
      filter->Release();
      ++usable;
    }
  }
  // S_FALSE (COM already initialised on this thread) also counts as success and needs its
  // balancing call; a failed CoInitialize must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  if (usable == 0) {
    m_problem =
        "No export filter is registered, so nothing can be converted: register pspexport.ax "
        "(and mediaexport.ax) with regsvr.";
    if (frame != nullptr) frame->SetMessageText(m_problem.c_str());
  }
}

std::string CCodecDownloader::DescribeBuild() {
  std::string text = "This build decodes with the system's FFmpeg (" + MediaLibraryVersions() +
                     "), " + std::to_string(MediaVideoDecoders().size()) + " video and " +
                     std::to_string(MediaAudioDecoders().size()) +
                     " audio decoders, and writes its files through its own export filters";
  const std::string qtml = std::string(ExecutableFolder()) + "qtmlclient.so";
  text += UFileUtils::FileExist(qtml.c_str())
              ? " and its QuickTime layer (" + qtml + ")."
              : "; its QuickTime layer (qtmlclient.so) is not installed beside the program.";
  return text;
}
