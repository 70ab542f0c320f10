/*
 * Plays a source straight into a recording filter in a graph built for one call, and reports how
 * each stream connected and which event ended the run.
 */
#include "GraphTestSupport.h"

#include "MediaSourcePin.h"

SGraphRun RunGraph(CMediaFileSource* source, CRecordingExportFilter* recorder, DWORD timeoutMs) {
  SGraphRun run;
  StComRef<IGraphBuilder> graph;
  if (FAILED(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(graph.Out()))))
    return run;
  graph->AddFilter(source, u"source");
  graph->AddFilter(recorder, u"export");
  if (source->VideoPin()) {
    // ConnectDirect puts no filter in between, and the null type leaves the two pins to agree on
    // one.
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
    // A pass counts as 100 ms even when an event comes sooner: 250 allows three, at 0, 100 and
    // 200.
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
      if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
      // Parameters can own memory or references; those of the three ending codes are plain
      // numbers, so p1 is still usable below.
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        run.event = code;
        run.eventParam = p1;
        break;
      }
    }
    control->Stop();
  }
  graph->RemoveFilter(source);
  graph->RemoveFilter(recorder);
  return run;
}
