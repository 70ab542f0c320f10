#pragma once
// The filter graph manager: one object per graph, answering IGraphBuilder (IFilterGraph),
// IMediaControl, IMediaEvent / IMediaEventEx, IMediaSeeking and, for its filters,
// IMediaEventSink.
//
// - ConnectDirect: the output pin proposes its types in order; the input pin's CheckMediaType
//   decides. Connect does the same (the graph inserts no filters of its own).
// - Pause, Run and Stop reach the filters downstream first (renderers, then upstream), under the
//   graph's state lock.
// - Events: filters Notify from any thread without waiting for the state lock. EC_COMPLETE
//   reaches the application once per run, when every renderer (a filter whose connected input
//   pins render, i.e. a filter without output pins or flagged as renderer) has sent it.
//   Starting from stopped clears what an earlier run left in the queue. GetEventHandle gives a
//   manual-reset event (owned by the graph) that is set while events wait in the queue.
// - IMediaSeeking is passed to the renderers.

#include "dshow/Interfaces.h"

// Creates a graph with one reference, answering `riid`. An outer object is refused
// (CLASS_E_NOAGGREGATION).
HRESULT CreateFilterGraph(LPUNKNOWN outer, REFIID riid, void** ppv);
