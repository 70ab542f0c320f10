/*
 * Answers the graph's seeking calls by asking the renderers that offer IMediaSeeking and merging
 * their replies into one. Calls that need the renderers take the state lock, collect a fresh list
 * through RendererSeekers, then either combine values, pass a setting to every seeker, or ask the
 * first one. Media time is the sole format, so the format methods answer without locking or asking
 * a renderer. A successful repositioning also restarts the completion counting in CGraphEvents,
 * while the state lock is still held.
 */
#include "GraphSeeking.h"

#include <utility>

namespace {
// Runs `get` on every seeker and combines the values that came: the largest, or with
// `smallest` the smallest. E_NOTIMPL when no renderer seeks.
template <typename Get>
HRESULT Combine(const std::vector<StComRef<IMediaSeeking>>& seekers, LONGLONG* out, bool smallest,
                Get get) {
  // Stays E_NOTIMPL only if the loop never runs. Once one seeker succeeds the result is S_OK for
  // good; if all fail, the last failure is returned and *out is left as it was.
  HRESULT result = E_NOTIMPL;
  bool have = false;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    LONGLONG value = 0;
    const HRESULT hr = get(s.Get(), &value);
    if (SUCCEEDED(hr)) {
      // The first value is taken without a comparison, so *out need not be initialised by the
      // caller. Durations 50, a failure, then 80 give 80; positions 50 and 80 with `smallest` give
      // 50.
      if (!have || (smallest ? value < *out : value > *out)) *out = value;
      have = true;
      result = S_OK;
    } else if (!have) {
      result = hr;
    }
  }
  return result;
}
}  // namespace

CGraphSeeking::CGraphSeeking(LPUNKNOWN graph, CCritSec& stateLock, RenderersFn renderers,
                             CGraphEvents& events)
    : m_graph(graph), m_stateLock(stateLock), m_renderers(std::move(renderers)), m_events(events) {}

// Asks anew on each call and keeps the order of m_renderers, which decides who is first for
// GetRate and GetAvailable. The returned references hold the interfaces until the caller's list
// goes away.
CGraphSeeking::Seekers CGraphSeeking::RendererSeekers() const {
  Seekers seekers;
  for (IBaseFilter* f : m_renderers()) {
    StComRef<IMediaSeeking> s;
    if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, s.OutVoid())) && s)
      seekers.push_back(std::move(s));
  }
  return seekers;
}

HRESULT CGraphSeeking::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  const Seekers seekers = RendererSeekers();
  if (seekers.empty()) {
    *pCapabilities = 0;
    return E_NOTIMPL;
  }
  // Starts with all bits set so that the AND leaves just what every seeker can do: 0x7 and 0x5
  // give 0x5.
  DWORD all = 0xFFFFFFFFu;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    DWORD caps = 0;
    // A seeker that cannot tell its capabilities counts as having none, which brings the whole
    // result to 0.
    if (FAILED(s->GetCapabilities(&caps))) caps = 0;
    all &= caps;
  }
  *pCapabilities = all;
  return S_OK;
}

// On entry *pCapabilities holds the wanted bits, on return those of them that are available.
// Wanting 0x6 when 0x5 is offered leaves 0x4 and gives S_FALSE; wanting 0x2 leaves 0 and gives
// E_FAIL. The lock is taken inside GetCapabilities.
HRESULT CGraphSeeking::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  const HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  const DWORD wanted = *pCapabilities;
  *pCapabilities = wanted & have;
  // Tested before the zero check, so that asking for no bits at all succeeds.
  if (*pCapabilities == wanted) return S_OK;
  return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT CGraphSeeking::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CGraphSeeking::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CGraphSeeking::IsUsingTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CGraphSeeking::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CGraphSeeking::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  return Combine(RendererSeekers(), pDuration, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetDuration(v); });
}

HRESULT CGraphSeeking::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  return Combine(RendererSeekers(), pStop, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetStopPosition(v); });
}

HRESULT CGraphSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  // The slowest stream says how far the graph is.
  return Combine(RendererSeekers(), pCurrent, true,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetCurrentPosition(v); });
}

HRESULT CGraphSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                         LONGLONG Source, const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  // A null format stands for the current one, which is always media time; with both sides equal
  // the conversion is a plain copy.
  const bool targetOk = pTargetFormat == nullptr || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool sourceOk = pSourceFormat == nullptr || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!targetOk || !sourceOk) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

HRESULT CGraphSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                    DWORD dwStopFlags) {
  CAutoLock hold(&m_stateLock);
  const Seekers seekers = RendererSeekers();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT result = S_OK;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    // Each seeker gets its own copies, so whatever one writes back cannot change the position the
    // next one is given. The caller's values are therefore left as they were.
    LONGLONG current = pCurrent != nullptr ? *pCurrent : 0;
    LONGLONG stop = pStop != nullptr ? *pStop : 0;
    const HRESULT hr = s->SetPositions(pCurrent != nullptr ? &current : nullptr, dwCurrentFlags,
                                       pStop != nullptr ? &stop : nullptr, dwStopFlags);
    // One failure does not stop the loop: the remaining seekers are still positioned, and the
    // first failure is what the caller sees. In that case completion counting is not reset.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  // A new position starts the streams over: each renderer completes anew.
  if (SUCCEEDED(result) &&
      (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning)
    m_events.ResetCompletion();
  return result;
}

HRESULT CGraphSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  HRESULT hr = S_OK;
  // Either pointer may be null to skip that value. Each getter takes the state lock itself, and
  // when the current position fails *pStop is not touched.
  if (pCurrent != nullptr) hr = GetCurrentPosition(pCurrent);
  if (SUCCEEDED(hr) && pStop != nullptr) hr = GetStopPosition(pStop);
  return hr;
}

HRESULT CGraphSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock hold(&m_stateLock);
  const Seekers seekers = RendererSeekers();
  if (seekers.empty()) return E_NOTIMPL;
  // The first seeker speaks for the graph, and the pointers go to it unchecked here.
  return seekers.front()->GetAvailable(pEarliest, pLatest);
}

HRESULT CGraphSeeking::SetRate(double dRate) {
  CAutoLock hold(&m_stateLock);
  const Seekers seekers = RendererSeekers();
  // Without seekers setting a rate fails, whereas GetRate then reports 1.0 with S_OK.
  HRESULT result = seekers.empty() ? E_NOTIMPL : S_OK;
  for (const StComRef<IMediaSeeking>& s : seekers) {
    // Every seeker is given the rate even after one has refused it, and the first failure is
    // returned.
    const HRESULT hr = s->SetRate(dRate);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CGraphSeeking::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  const Seekers seekers = RendererSeekers();
  *pdRate = 1.0;
  return seekers.empty() ? S_OK : seekers.front()->GetRate(pdRate);
}

HRESULT CGraphSeeking::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  CAutoLock hold(&m_stateLock);
  *pllPreroll = 0;
  // The largest preroll is the one that covers every stream. When no seeker answers, the 0 set
  // above remains beside the failure code.
  return Combine(RendererSeekers(), pllPreroll, false,
                 [](IMediaSeeking* s, LONGLONG* v) { return s->GetPreroll(v); });
}
