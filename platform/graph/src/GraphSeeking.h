#pragma once
// The graph's IMediaSeeking: every call goes to the renderers that seek, under the graph's
// state lock, so that the set of renderers cannot change while it runs. Values are combined:
// durations and stop positions the largest, the current position the smallest (the slowest
// stream says how far the graph is); rates and availability come from the first renderer.
// E_NOTIMPL when no renderer seeks. A new current position resets completion counting (the
// event lock, taken after the state lock).
//
// A part of the graph object, not an object of its own: its IUnknown is the graph's.

#include <functional>
#include <vector>

#include "GraphEvents.h"
#include "com/ComRef.h"
#include "dshow/CritSec.h"
#include "dshow/Interfaces.h"

class CGraphSeeking final : public IMediaSeeking {
 public:
  // The graph's renderers, asked for with the state lock held.
  using RenderersFn = std::function<std::vector<IBaseFilter*>()>;

  CGraphSeeking(LPUNKNOWN graph, CCritSec& stateLock, RenderersFn renderers, CGraphEvents& events);
  CGraphSeeking(const CGraphSeeking&) = delete;
  CGraphSeeking& operator=(const CGraphSeeking&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return m_graph->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return m_graph->AddRef(); }
  ULONG Release() override { return m_graph->Release(); }

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override { return QueryPreferredFormat(pFormat); }
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 private:
  using Seekers = std::vector<StComRef<IMediaSeeking>>;

  // The seeking interfaces of the renderers; state lock held.
  Seekers RendererSeekers() const;

  LPUNKNOWN m_graph;  // not owned: the graph owns this part
  CCritSec& m_stateLock;
  RenderersFn m_renderers;
  CGraphEvents& m_events;
};
