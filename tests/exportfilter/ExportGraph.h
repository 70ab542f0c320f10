#pragma once
// An export filter whose exporter is the recording test double, and a real graph of the
// stand-in with the test source in front of it.

#include <memory>

#include "RecordingExporter.h"
#include "TestSource.h"
#include "com/ComRef.h"
#include "dshow/Interfaces.h"
#include "exportfilter/ExportFilter.h"

class CTestExportFilter : public CExportFilter {
 public:
  explicit CTestExportFilter(CallLog& log, bool withExporter = true);

  // The double, created on first need like an engine's exporter; null without one.
  CRecordingExporter* Recorder() { return static_cast<CRecordingExporter*>(GetExporter()); }
  CPosPassThru* PassThru() const { return m_passThru.get(); }

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override;

 private:
  CallLog& m_log;
  bool m_withExporter;
};

// Waits up to `ms` for an event of `code` on the graph, skipping others; true when it came,
// with its first parameter.
bool WaitForGraphEvent(IMediaEvent* events, LONG code, LONG ms, LONG_PTR* param = nullptr);
// Every event of that code that arrives within `ms`.
int CountGraphEvents(IMediaEvent* events, LONG code, LONG ms);

class ExportGraph {
 public:
  explicit ExportGraph(StreamScript video = {}, StreamScript audio = {}, bool withExporter = true);
  ~ExportGraph();
  ExportGraph(const ExportGraph&) = delete;
  ExportGraph& operator=(const ExportGraph&) = delete;

  HRESULT ConnectVideo();
  HRESULT ConnectAudio();
  // Waits up to `ms` for the event, skipping others; true when it came.
  bool WaitForEvent(LONG code, LONG ms);
  // Every event of that code that arrives within `ms`.
  int CountEvents(LONG code, LONG ms);

  CallLog log;
  CTestExportFilter* filter = nullptr;  // one reference held here
  CTestSource* source = nullptr;        // one reference held here
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
};
