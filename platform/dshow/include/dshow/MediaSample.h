#pragma once
// A media sample: a buffer owned by its allocator, lent to the stream with its times, flags and
// an optional media type of its own (a format change within the stream).

#include <atomic>

#include "dshow/Interfaces.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
 public:
  // `buffer` of `length` bytes belongs to the allocator.
  CMediaSample(LPCSTR name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // The last release returns the sample to its allocator; it is never deleted here.
  ULONG Release() override;

  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without times; VFW_S_NO_STOP_TIME (stop = start + 1) with only a
  // start.
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  // Null clears the sample's own type.
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // Used by the allocator.
  HRESULT SetPointer(BYTE* buffer, LONG length);
  void ResetProperties();  // what a sample loses when it goes back to its allocator

 protected:
  CBaseAllocator* m_pAllocator;  // not owned
  BYTE* m_pBuffer;
  LONG m_cbBuffer;
  LONG m_lActual;
  std::atomic<LONG> m_cRef{0};
  bool m_bStartValid = false;
  bool m_bStopValid = false;
  bool m_bMediaTimeValid = false;
  bool m_bSyncPoint = false;
  bool m_bPreroll = false;
  bool m_bDiscontinuity = false;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;  // task memory, owned
};
