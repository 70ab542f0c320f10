#pragma once
// A QuickTime filter in a real graph of the stand-in, behind the test source: RGB32
// frames and 16-bit PCM on two streaming threads.

#include <string>

#include "com/ComRef.h"
#include "dshow/Interfaces.h"
#include "exportfilter/TestSource.h"
#include "quicktime/QuickTimeExportFilter.h"
#include "quicktime/QuickTimeInitializer.h"

// `samples` of each stream, or -1 for streams that never end.
StreamScript PictureScript(int samples, LONG width = 64, LONG height = 48);
StreamScript SoundScript(int samples);

class CQuickTimeGraph {
 public:
  CQuickTimeGraph(CUnknown* (*create)(LPUNKNOWN, HRESULT*), StreamScript video, StreamScript audio);
  ~CQuickTimeGraph();
  CQuickTimeGraph(const CQuickTimeGraph&) = delete;
  CQuickTimeGraph& operator=(const CQuickTimeGraph&) = delete;

  HRESULT ConnectVideo();
  HRESULT ConnectAudio();
  HRESULT SetOutput(const std::string& path);
  // Waits up to `ms` for the event, skipping others; true when it came, with its first
  // parameter.
  bool WaitForEvent(LONG code, LONG ms, LONG_PTR* param = nullptr);
  int CountEvents(LONG code, LONG ms);

  CExportFilter* filter = nullptr;  // one reference held here
  CTestSource* source = nullptr;    // one reference held here
  StComRef<IGraphBuilder> graph;
  StComRef<IMediaControl> control;
  StComRef<IMediaEvent> events;
};
