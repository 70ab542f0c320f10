/*
 * Implements the connection between two pins and the agreement on a media type. Connect runs on
 * the starting pin and goes through AgreeMediaType and TryMediaTypes to AttemptConnection, which
 * calls ReceiveConnection on the other pin. Subclasses take part through CheckMediaType,
 * CheckConnect, SetMediaType, CompleteConnect and BreakConnect. While connected, m_Connected holds
 * a reference to the peer and m_mt holds the agreed type. Connecting and disconnecting are refused
 * unless the filter is stopped.
 */
#include "dshow/BasePin.h"

#include <cstring>

#include "com/ComMemory.h"
#include "com/ComRef.h"
#include "dshow/BaseFilter.h"
#include "dshow/Enumerators.h"

CBasePin::CBasePin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                   LPCWSTR name, PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr, phr),
      m_pName(name != nullptr ? name : u""),
      m_dir(dir),
      m_pLock(lock),
      m_pFilter(filter) {}

CBasePin::~CBasePin() {
  if (m_Connected != nullptr) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The pin keeps no count of its own: references go to the filter, so holding a pin keeps its
// filter alive. The count therefore never deletes the pin, which its owner must do.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter != nullptr ? m_pFilter->AddRef() : 1; }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter != nullptr ? m_pFilter->Release() : 1; }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (pReceivePin == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  const CMediaType* wanted = nullptr;
  // Lives at function level because wanted points to it during the whole negotiation.
  CMediaType copy;
  if (pmt != nullptr) {
    if (FAILED(copy.Set(*pmt))) return E_OUTOFMEMORY;
    wanted = &copy;
  }
  const HRESULT hr = AgreeMediaType(pReceivePin, wanted);
  if (FAILED(hr)) {
    // A failed attempt may already have called BreakConnect, so overrides must cope with being
    // called repeatedly and with nothing to undo.
    BreakConnect();
    return hr;
  }
  return S_OK;
}

// Tries the types of both pins, one list per round, and takes the first that connects. A partial
// type in pmt acts as a filter on the proposals.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A fully specified type is tried alone.
  if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int round = 0; round < 2; ++round) {
    // With m_bTryMyTypesFirst set, round 0 uses this pin's list and round 1 the peer's; when it is
    // clear, the comparison turns the order round.
    const bool mine = (round == 0) == m_bTryMyTypesFirst;
    StComRef<IEnumMediaTypes> types;
    HRESULT hr = mine ? EnumMediaTypes(types.Out()) : pReceivePin->EnumMediaTypes(types.Out());
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(pReceivePin, pmt, types.Get());
    if (SUCCEEDED(hr)) return S_OK;
    // Keep a specific reason over the generic one.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  if (FAILED(pEnum->Reset())) return VFW_E_NO_ACCEPTABLE_TYPES;
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* proposal = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &proposal, &fetched) != S_OK || fetched != 1 || proposal == nullptr) break;
    CMediaType candidate;
    const HRESULT copied = candidate.Set(*proposal);
    // The enumerator hands over ownership of each proposal, so it is freed once copied, before any
    // exit from the loop body.
    DeleteMediaType(proposal);
    if (FAILED(copied)) return copied;
    if (pmt != nullptr && !candidate.MatchesPartial(pmt)) continue;
    const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // A plain refusal is expected for many candidates, so only other errors are remembered, and
    // the last one is reported.
    if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Only S_OK accepts the type; S_FALSE is a success code but counts as a refusal.
  if (CheckMediaType(pmt) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The peer is stored before the hooks run, so that overrides of SetMediaType and CompleteConnect
  // can already use m_Connected.
  m_Connected = pReceivePin;
  m_Connected->AddRef();
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    // The receiving pin checks the type and runs its own CompleteConnect inside this call, so its
    // side is complete before ours.
    hr = pReceivePin->ReceiveConnection(this, pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer has accepted and believes it is connected, so it must be told to let go. The
      // earlier failures need no such call.
      pReceivePin->Disconnect();
    }
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);
  m_mt.InitMediaType();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half of AttemptConnection. It judges just the one type offered and proposes
// nothing in return.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type;
  // The type is copied first, as the hooks take a CMediaType and the argument stays the caller's.
  if (FAILED(type.Set(*pmt))) {
    BreakConnect();
    return E_OUTOFMEMORY;
  }
  if (CheckMediaType(&type) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock hold(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Undoes this side only; the peer must be disconnected by its own call. If BreakConnect fails, the
// connection and its type stay in place.
HRESULT CBasePin::DisconnectInternal() {
  if (m_Connected == nullptr) return S_FALSE;
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);
  m_mt.InitMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (pPin == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pPin = m_Connected;
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected == nullptr) {
    CMediaType empty;
    *pmt = empty;
    // The structure copy above is shallow, so the format fields are cleared to leave the caller no
    // pointer into the local object.
    pmt->pbFormat = nullptr;
    pmt->cbFormat = 0;
    return VFW_E_NOT_CONNECTED;
  }
  // The caller gets a copy with its own format block and has to free it.
  return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  if (m_pFilter != nullptr) m_pFilter->AddRef();
  pInfo->dir = m_dir;
  // Leaves room for the final zero, so longer names are cut. QueryId gives the name in full.
  const std::size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
  std::memcpy(pInfo->achName, m_pName.data(), n * sizeof(WCHAR));
  pInfo->achName[n] = 0;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (pPinDir == nullptr) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (Id == nullptr) return E_POINTER;
  // Counts the final zero: a name of 6 characters takes 7 units, or 14 bytes. The caller frees the
  // block with CoTaskMemFree.
  const std::size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*Id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*Id, m_pName.c_str(), bytes);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CMediaType type;
  if (FAILED(type.Set(*pmt))) return E_OUTOFMEMORY;
  const HRESULT hr = CheckMediaType(&type);
  // Any answer but S_OK, errors included, is reported as S_FALSE, meaning the type is not
  // accepted.
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock hold(m_pLock);
  // Stored without a reference, so the pin does not keep the sink alive.
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return m_mt.Set(*pmt);
}

// The default offers no types. The code is a success code but not S_OK, which is what
// CEnumMediaTypes tests to end its list.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  const HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  // An output must meet an input; two pins of the same direction cannot connect.
  if (dir == m_dir) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// Called by the filter's Pause for each connected pin when it leaves the stopped state. A failure
// here makes Pause undo the pins before it.
HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// A pin without a filter counts as stopped, so it can be connected freely.
bool CBasePin::IsStopped() { return m_pFilter == nullptr || m_pFilter->IsStopped(); }
