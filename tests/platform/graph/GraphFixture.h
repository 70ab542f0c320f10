/*
 * Creates a real filter graph and takes its control, event and seeking interfaces, with helpers to
 * add filters, connect pins and count completions. A derived class whose members are used by the
 * filters must call ReleaseGraph in its own destructor, since those members are gone before this
 * one runs.
 */
#pragma once
// A graph with a handle on each of its interfaces, released in order at the end.

#include <gtest/gtest.h>

#include "TestFilters.h"
#include "graph/FilterGraph.h"

namespace testdoubles {

class GraphFixture : public ::testing::Test {
 protected:
  GraphFixture() {
    EXPECT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    // Taken once the graph exists, so its own objects are included and only later ones show as a
    // difference.
    baseline = CBaseObject::ObjectsActive();
  }
  ~GraphFixture() override { ReleaseGraph(); }
  void ReleaseGraph() {
    // Makes a second call harmless.
    if (graph == nullptr) return;
    seeking->Release();
    events->Release();
    control->Release();
    graph->Release();
    graph = nullptr;
  }
  void Add(IBaseFilter* filter, LPCWSTR name) { ASSERT_EQ(graph->AddFilter(filter, name), S_OK); }
  void Connect(IPin* out, IPin* in) { ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK); }
  // EC_COMPLETE events that reach the application within `ms`.
  int CompletionsWithin(LONG ms) {
    int n = 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Other events are taken off the queue and dropped. Each wait gets the full time again, so the
    // loop ends after one quiet spell of `ms`.
    while (events->GetEvent(&code, &p1, &p2, ms) == S_OK)
      if (code == EC_COMPLETE) ++n;
    return n;
  }

  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  IMediaSeeking* seeking = nullptr;
  LONG baseline = 0;
};

}  // namespace testdoubles
