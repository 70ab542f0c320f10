/*
 * Forwards seeking and position requests from one filter to the pin connected to its own, so that
 * a command given downstream travels up the graph. IMediaSeeking calls pass through unchanged.
 * IMediaPosition calls prefer the peer's own IMediaPosition and otherwise are translated to its
 * IMediaSeeking, with seconds converted to 100-nanosecond units. The peer is looked up anew on
 * each forwarded call, so no interface is cached and a reconnection takes effect at once.
 */
#include "dshow/PosPassThru.h"

#include "com/ComRef.h"

namespace {
constexpr double kUnitsPerSecond = 10000000.0;

LONGLONG ToUnits(REFTIME seconds) {
  // The cast truncates toward zero, so half a unit is added away from zero to round to the
  // nearest. For 1.6 units, 2.1 becomes 2; for -1.6 units, -2.1 becomes -2, where adding 0.5 would
  // have given -1.
  return static_cast<LONGLONG>(seconds * kUnitsPerSecond + (seconds < 0 ? -0.5 : 0.5));
}
// The reverse conversion: 25,000,000 units are 2.5 seconds.
REFTIME ToSeconds(LONGLONG units) { return static_cast<double>(units) / kUnitsPerSecond; }
}  // namespace

CPosPassThru::CPosPassThru(LPCSTR name, LPUNKNOWN owner, HRESULT* phr, IPin* pin)
    : CUnknown(name, owner, phr), m_pPin(pin) {
  if (pin == nullptr && phr != nullptr) *phr = E_POINTER;
}

CPosPassThru::~CPosPassThru() = default;

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // IMediaPosition derives from IDispatch, so the same base pointer answers both requests.
  if (riid == IID_IMediaPosition || riid == IID_IDispatch)
    return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns a reference. The error codes matter: VFW_E_NOT_CONNECTED means that
// there is no peer, E_NOTIMPL that the peer exists but lacks the interface.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppSeeking) {
  *ppSeeking = nullptr;
  if (m_pPin == nullptr) return E_POINTER;
  StComRef<IPin> peer;
  if (FAILED(m_pPin->ConnectedTo(peer.Out())) || !peer) return VFW_E_NOT_CONNECTED;
  if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppSeeking))) ||
      *ppSeeking == nullptr) {
    *ppSeeking = nullptr;
    // Whatever the query returned, the caller gets the one code that stands for an unsupported
    // interface.
    return E_NOTIMPL;
  }
  return S_OK;
}

// The same lookup for IMediaPosition. PASS_POSITION gives up when no peer is connected, but treats
// E_NOTIMPL as the cue to try IMediaSeeking.
HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** ppPosition) {
  *ppPosition = nullptr;
  if (m_pPin == nullptr) return E_POINTER;
  StComRef<IPin> peer;
  if (FAILED(m_pPin->ConnectedTo(peer.Out())) || !peer) return VFW_E_NOT_CONNECTED;
  if (FAILED(peer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppPosition))) ||
      *ppPosition == nullptr) {
    *ppPosition = nullptr;
    return E_NOTIMPL;
  }
  return S_OK;
}

// Declares locals and returns, so it has to be the last thing in a function body and can appear
// there only once. The smart pointer holds the peer's interface until the forwarded call has
// returned.
#define PASS_SEEKING(call)                             \
  StComRef<IMediaSeeking> seeking;                     \
  const HRESULT found = GetPeerSeeking(seeking.Out()); \
  if (FAILED(found)) return found;                     \
  return seeking->call

// Arguments are not checked in this group; null pointers reach the peer as they are, and its
// status code comes back unchanged.
HRESULT CPosPassThru::GetCapabilities(DWORD* p) { PASS_SEEKING(GetCapabilities(p)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* p) { PASS_SEEKING(CheckCapabilities(p)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* p) { PASS_SEEKING(IsFormatSupported(p)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* p) { PASS_SEEKING(QueryPreferredFormat(p)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* p) { PASS_SEEKING(GetTimeFormat(p)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* p) { PASS_SEEKING(IsUsingTimeFormat(p)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* p) { PASS_SEEKING(SetTimeFormat(p)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* p) { PASS_SEEKING(GetDuration(p)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* p) { PASS_SEEKING(GetStopPosition(p)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* p) { PASS_SEEKING(GetCurrentPosition(p)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                        LONGLONG Source, const GUID* pSourceFormat) {
  PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags) {
  PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  PASS_SEEKING(GetPositions(pCurrent, pStop));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  PASS_SEEKING(GetAvailable(pEarliest, pLatest));
}
HRESULT CPosPassThru::SetRate(double dRate) { PASS_SEEKING(SetRate(dRate)); }
HRESULT CPosPassThru::GetRate(double* pdRate) { PASS_SEEKING(GetRate(pdRate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { PASS_SEEKING(GetPreroll(p)); }

#undef PASS_SEEKING

// IDispatch is present only because IMediaPosition inherits it. A count of zero announces that no
// type information exists, and the remaining three methods refuse.
HRESULT CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
HRESULT CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// IMediaPosition: the peer's own first, else through its IMediaSeeking in media time.
#define PASS_POSITION(positionCall, seekingBody)              \
  {                                                           \
    StComRef<IMediaPosition> position;                        \
    const HRESULT found = GetPeerPosition(position.Out());    \
    if (found == VFW_E_NOT_CONNECTED) return found;           \
    if (SUCCEEDED(found)) return position->positionCall;      \
  }                                                           \
  StComRef<IMediaSeeking> seeking;                            \
  const HRESULT foundSeeking = GetPeerSeeking(seeking.Out()); \
  if (FAILED(foundSeeking)) return foundSeeking;              \
  seekingBody

// In this and the following getters the output is written only if the peer's call succeeds. The
// body is a macro argument, and braces do not shield commas: a declaration such as "LONGLONG a =
// 0, b = 0;" inside it would be split into two arguments, while commas within parentheses are
// fine.
HRESULT CPosPassThru::get_Duration(REFTIME* plength) {
  if (plength == nullptr) return E_POINTER;
  PASS_POSITION(get_Duration(plength), {
    LONGLONG units = 0;
    const HRESULT hr = seeking->GetDuration(&units);
    if (SUCCEEDED(hr)) *plength = ToSeconds(units);
    return hr;
  })
}

// Moves the current position and leaves the stop position alone through the null pointer and the
// no-positioning flag. SetPositions takes a pointer, so the converted value needs a local
// variable: 1.5 seconds is sent as 15,000,000.
HRESULT CPosPassThru::put_CurrentPosition(REFTIME llTime){
    PASS_POSITION(put_CurrentPosition(llTime),
                  {
                    LONGLONG units = ToUnits(llTime);
                    return seeking->SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning);
                  })}

HRESULT CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  PASS_POSITION(get_CurrentPosition(pllTime), {
    LONGLONG units = 0;
    const HRESULT hr = seeking->GetCurrentPosition(&units);
    if (SUCCEEDED(hr)) *pllTime = ToSeconds(units);
    return hr;
  })
}

HRESULT CPosPassThru::get_StopTime(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  PASS_POSITION(get_StopTime(pllTime), {
    LONGLONG units = 0;
    const HRESULT hr = seeking->GetStopPosition(&units);
    if (SUCCEEDED(hr)) *pllTime = ToSeconds(units);
    return hr;
  })
}

// The mirror image of put_CurrentPosition: only the stop position changes.
HRESULT CPosPassThru::put_StopTime(REFTIME llTime){
    PASS_POSITION(put_StopTime(llTime),
                  {
                    LONGLONG units = ToUnits(llTime);
                    return seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &units,
                                                 AM_SEEKING_AbsolutePositioning);
                  })}

HRESULT CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  PASS_POSITION(get_PrerollTime(pllTime), {
    LONGLONG units = 0;
    const HRESULT hr = seeking->GetPreroll(&units);
    if (SUCCEEDED(hr)) *pllTime = ToSeconds(units);
    return hr;
  })
}

// IMediaSeeking can report the preroll but has no call to set it, so the fallback has nothing to
// forward to.
HRESULT CPosPassThru::put_PrerollTime(REFTIME llTime){
    PASS_POSITION(put_PrerollTime(llTime), { return E_NOTIMPL; })}

// A rate is a plain factor in both interfaces, so it needs no conversion.
HRESULT CPosPassThru::put_Rate(double dRate){
    PASS_POSITION(put_Rate(dRate), { return seeking->SetRate(dRate); })}

HRESULT CPosPassThru::get_Rate(double* pdRate){
    PASS_POSITION(get_Rate(pdRate), { return seeking->GetRate(pdRate); })}

// The fallback derives the answer from one capability bit. Automation booleans use -1 for true,
// not 1. If the capabilities cannot be read, the output stays untouched.
HRESULT CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
  if (pCanSeekForward == nullptr) return E_POINTER;
  PASS_POSITION(CanSeekForward(pCanSeekForward), {
    DWORD caps = 0;
    const HRESULT hr = seeking->GetCapabilities(&caps);
    if (SUCCEEDED(hr)) *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) != 0 ? -1 : 0;
    return hr;
  })
}

// As above, but with the bit for seeking backwards.
HRESULT CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
  if (pCanSeekBackward == nullptr) return E_POINTER;
  PASS_POSITION(CanSeekBackward(pCanSeekBackward), {
    DWORD caps = 0;
    const HRESULT hr = seeking->GetCapabilities(&caps);
    if (SUCCEEDED(hr)) *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) != 0 ? -1 : 0;
    return hr;
  })
}

#undef PASS_POSITION
