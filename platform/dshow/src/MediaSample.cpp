/*
 * Holds one media buffer together with its timestamps, flags and optional format, and recycles it
 * through its allocator. Setters record a value plus a validity flag, and getters report a missing
 * value through a status code. The last Release does not delete the sample: it wipes the per-use
 * properties and hands the object back to the allocator for its next use.
 */
#include "dshow/MediaSample.h"

#include "dshow/Allocator.h"

CMediaSample::CMediaSample(LPCSTR, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer,
                           LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length), m_lActual(length) {
  if (allocator == nullptr && phr != nullptr) *phr = E_POINTER;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSample || riid == IID_IUnknown) {
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  // The count is copied to a local because the object may be gone by the time the value is
  // returned.
  const LONG left = --m_cRef;
  if (left == 0) {
    // The allocator may be released (and delete this sample) inside ReleaseBuffer: touch
    // nothing afterwards.
    ResetProperties();
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = m_pBuffer;
  // The pointer is written in both cases, so a sample without memory yields null along with the
  // error code.
  return m_pBuffer != nullptr ? S_OK : VFW_E_BUFFER_NOTSET;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!m_bStartValid) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  *pTimeStart = m_Start;
  // With only a start time, the end is made up as one unit later: a start of 500 gives 500 and
  // 501. VFW_S_NO_STOP_TIME is a success code, so callers that care must test for it.
  if (!m_bStopValid) {
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_End;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // A null start clears both times, even if an end was passed. A null end keeps the start and
  // marks the stop as unknown.
  if (pTimeStart == nullptr) {
    m_bStartValid = m_bStopValid = false;
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_bStartValid = true;
  m_bStopValid = pTimeEnd != nullptr;
  if (pTimeEnd != nullptr) m_End = *pTimeEnd;
  return S_OK;
}

// The flag getters answer with S_OK or S_FALSE. Both pass SUCCEEDED(), so the result must be
// compared with S_OK.
HRESULT CMediaSample::IsSyncPoint() { return m_bSyncPoint ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  m_bSyncPoint = bIsSyncPoint != FALSE;
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return m_bPreroll ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll) {
  m_bPreroll = bIsPreroll != FALSE;
  return S_OK;
}
LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // The valid range includes both ends: with a 4096-byte buffer, 0 and 4096 are accepted, while
  // 4097 is refused and leaves the earlier length in place.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Returns a deep copy that the caller frees with DeleteMediaType. S_FALSE with a null pointer
// means that the sample carries no format of its own.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (ppMediaType == nullptr) return E_POINTER;
  *ppMediaType = nullptr;
  if (m_pMediaType == nullptr) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  // Null is the way to remove a type. If the copy below fails, the sample is likewise left without
  // one.
  if (pMediaType == nullptr) return S_OK;
  m_pMediaType = CreateMediaType(pMediaType);
  return m_pMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity() { return m_bDiscontinuity ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  m_bDiscontinuity = bDiscontinuity != FALSE;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_bMediaTimeValid = false;
    return S_OK;
  }
  // Unlike SetTime, an end is required here, since a single flag covers both values. A refused
  // call leaves the earlier pair untouched.
  if (pTimeEnd == nullptr) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_bMediaTimeValid = true;
  return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  // The previous buffer is not freed here, so its memory stays the business of whoever supplied
  // it.
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

void CMediaSample::ResetProperties() {
  m_bStartValid = m_bStopValid = m_bMediaTimeValid = false;
  m_bSyncPoint = m_bPreroll = m_bDiscontinuity = false;
  // A recycled sample claims its full buffer as data until someone calls SetActualDataLength.
  m_lActual = m_cbBuffer;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}
