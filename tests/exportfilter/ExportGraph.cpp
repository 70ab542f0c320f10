/*
 * Builds a filter graph holding a two-stream test source and an export filter whose exporter
 * records its calls, and takes it down again. The constructor adds both filters but connects
 * nothing, so a test calls ConnectVideo and ConnectAudio for the streams it needs and then runs
 * the graph through control. The event helpers read from the graph's queue, so an event skipped by
 * one call is gone for the next.
 */
#include "ExportGraph.h"

#include "dshow/EventCodes.h"
#include "graph/FilterGraph.h"

namespace {
constexpr CLSID kTestFilterClsid = MakeGuid("6a1c0f52-8f0e-4c3e-9d0a-7d4b0c5e1f02");
}

CTestExportFilter::CTestExportFilter(CallLog& log, bool withExporter)
    : CExportFilter("test export filter", nullptr, kTestFilterClsid, nullptr),
      m_log(log),
      m_withExporter(withExporter) {}

std::unique_ptr<CMediaExporter> CTestExportFilter::NewExporter() {
  if (!m_withExporter) return nullptr;
  return std::make_unique<CRecordingExporter>(m_log);
}

ExportGraph::ExportGraph(StreamScript video, StreamScript audio, bool withExporter) {
  filter = new CTestExportFilter(log, withExporter);
  // This reference is the fixture's own, apart from any the graph takes, so the pointer stays
  // usable until the destructor releases it.
  filter->NonDelegatingAddRef();
  source = new CTestSource(std::move(video), std::move(audio));
  source->NonDelegatingAddRef();
  CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  graph->AddFilter(source, u"source");
  graph->AddFilter(filter, u"export");
}

ExportGraph::~ExportGraph() {
  // Streaming stops before either filter is removed, and the fixture's own references go last,
  // after the graph itself is released.
  control->Stop();
  graph->RemoveFilter(filter);
  graph->RemoveFilter(source);
  events->Release();
  control->Release();
  graph->Release();
  source->NonDelegatingRelease();
  filter->NonDelegatingRelease();
}

HRESULT ExportGraph::ConnectVideo() {
  return graph->ConnectDirect(source->Video(), filter->GetPin(0), nullptr);
}

HRESULT ExportGraph::ConnectAudio() {
  return graph->ConnectDirect(source->Audio(), filter->GetPin(1), nullptr);
}

bool WaitForGraphEvent(IMediaEvent* events, LONG code, LONG ms, LONG_PTR* param) {
  for (;;) {
    LONG got = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    if (events->GetEvent(&got, &p1, &p2, ms) != S_OK) return false;
    // GetEvent leaves its parameters to the caller to free, whether or not the code matches.
    events->FreeEventParams(got, p1, p2);
    if (got == code) {
      if (param != nullptr) *param = p1;
      return true;
    }
  }
}

int CountGraphEvents(IMediaEvent* events, LONG code, LONG ms) {
  int count = 0;
  for (;;) {
    LONG got = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    if (events->GetEvent(&got, &p1, &p2, ms) != S_OK) return count;
    events->FreeEventParams(got, p1, p2);
    if (got == code) ++count;
  }
}

bool ExportGraph::WaitForEvent(LONG code, LONG ms) { return WaitForGraphEvent(events, code, ms); }

int ExportGraph::CountEvents(LONG code, LONG ms) { return CountGraphEvents(events, code, ms); }
