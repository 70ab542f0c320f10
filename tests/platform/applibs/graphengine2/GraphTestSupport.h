#pragma once
// Runs a media file source into a recording export filter through the graph manager.

#include <string>

#include "RecordingExportFilter.h"
#include "com/ComRef.h"
#include "graph/FilterGraph.h"
#include "graphengine2/MediaFileSource.h"

struct SGraphRun {
  HRESULT videoConnect = S_FALSE, audioConnect = S_FALSE;  // S_FALSE: no such source pin
  LONG event = 0;
  LONG_PTR eventParam = 0;
  CMediaType videoType, audioType;
};

// Points the registry and the data folders into `folder` (created), with an "etc.ini" naming the
// built bridge, and registers the built mediaexport.ax there; false when it cannot be.
bool RegisterBuiltModules(const std::string& folder);

// Builds source → recorder, runs until EC_COMPLETE or an error (or the timeout), stops.
// `recorder` and `source` keep their references for the caller's checks.
SGraphRun RunGraph(CMediaFileSource* source, CRecordingExportFilter* recorder,
                   DWORD timeoutMs = 60000);
