/*
 * Drives a source and a recorder through a filter graph, and prepares a folder with its own
 * registry and settings in which the built export module is registered. The two jobs share no
 * state. A run fills its result step by step, so a graph that cannot be made or started leaves the
 * event at 0 for the caller to notice.
 */
#include "GraphTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "win32/Library.h"

#include "MediaSourcePin.h"

SGraphRun RunGraph(CMediaFileSource* source, CRecordingExportFilter* recorder, DWORD timeoutMs) {
  SGraphRun run;
  StComRef<IGraphBuilder> graph;
  if (FAILED(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(graph.Out()))))
    return run;
  graph->AddFilter(source, u"source");
  graph->AddFilter(recorder, u"export");
  if (source->VideoPin()) {
    run.videoConnect = graph->ConnectDirect(source->VideoPin(), recorder->VideoIn(), nullptr);
    if (run.videoConnect == S_OK) run.videoType = source->VideoPin()->CurrentMediaType();
  }
  if (source->AudioPin()) {
    run.audioConnect = graph->ConnectDirect(source->AudioPin(), recorder->AudioIn(), nullptr);
    if (run.audioConnect == S_OK) run.audioType = source->AudioPin()->CurrentMediaType();
  }
  StComRef<IMediaControl> control;
  StComRef<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.Out()));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.Out()));
  if (control && events && SUCCEEDED(control->Run())) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Each pass counts as 100 ms, so the default 60000 allows at most 600 passes; when they run
    // out, run.event stays 0.
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
      if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        run.event = code;
        run.eventParam = p1;
        break;
      }
    }
    control->Stop();
  }
  // Both filters leave the graph before it is released, since the caller goes on using them.
  graph->RemoveFilter(source);
  graph->RemoveFilter(recorder);
  return run;
}

bool RegisterBuiltModules(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder + "/common/Quorvane G5", ec);
  fs::create_directories(folder + "/user", ec);
  // These variables must be set before the module is loaded, so that its registration lands in
  // this folder's registry.
  setenv("QUORVANE_REGISTRY", (folder + "/registry.xml").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (folder + "/common").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder + "/user").c_str(), 1);
  std::ofstream(folder + "/common/Quorvane G5/etc.ini")
      << "[ffMpeg]\nEncoder=" << QUORVANE_BIN_DIR << "\n";
  HMODULE module = LoadLibraryA((std::string(QUORVANE_BIN_DIR) + "/mediaexport.ax").c_str());
  if (module == nullptr) return false;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  const bool registered = reg != nullptr && reg() == S_OK;
  FreeLibrary(module);
  return registered;
}
