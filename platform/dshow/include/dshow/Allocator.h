#pragma once
// Sample allocators. CBaseAllocator keeps the free list, the commit state and the waits;
// CMemAllocator gives the samples plain memory. GetBuffer blocks until a sample is free or the
// allocator is decommitted, so a decommit releases a streaming thread waiting for a buffer.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/ComBase.h"
#include "dshow/Interfaces.h"
#include "dshow/MediaSample.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Stores the request; VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING
  // while samples are out, VFW_E_BADALIGN for an alignment that is not a power of two.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  // VFW_E_SIZENOTSET before SetProperties.
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting; VFW_E_TIMEOUT with
  // AM_GBF_NOWAIT when none is free.
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  bool IsCommitted();

 protected:
  // Called with the allocator lock held: make m_lCount samples of m_lSize bytes.
  virtual HRESULT Alloc() = 0;
  // Called with the lock held once decommitted and every sample is back.
  virtual void Free() = 0;

  std::mutex m_lock;
  std::condition_variable m_freed;
  std::vector<CMediaSample*> m_free;  // samples that are not out; owned through m_samples
  std::vector<std::unique_ptr<CMediaSample>> m_samples;
  LONG m_lCount = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 1;
  LONG m_lPrefix = 0;
  LONG m_lOutstanding = 0;
  bool m_bCommitted = false;
  bool m_bChanged = false;  // properties changed since the last Alloc
  bool m_bPropertiesSet = false;
};

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CMemAllocator() override;

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  std::unique_ptr<BYTE[]> m_memory;
};
