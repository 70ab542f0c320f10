/*
 * Hands out a fixed set of media samples from a pool and takes them back for reuse. SetProperties
 * records the sizes, Commit has the subclass allocate, and GetBuffer and ReleaseBuffer then move
 * samples out of and into m_free until Decommit. The mutex m_lock guards the pool and its
 * settings, and m_freed wakes callers that wait for a sample. CMemAllocator supplies the memory:
 * one block cut into equal, aligned pieces.
 */
#include "dshow/Allocator.h"

#include <cstdint>
#include <new>

CBaseAllocator::CBaseAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CUnknown(name, outer, phr) {}

// Subclasses free their memory in their own destructors; the samples go with m_samples.
CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                      ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lOutstanding != 0) return VFW_E_BUFFERS_OUTSTANDING;
  // Zero means no alignment is asked for. The test below passes powers of two only: 16 & 15 is 0,
  // while 12 & 11 is 8 and is refused.
  const LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
  if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
    return E_INVALIDARG;
  // The checks all come before the first write, so a refused request leaves the earlier properties
  // in force. A count or size of zero is accepted here but makes Commit fail.
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = align;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = true;
  m_bPropertiesSet = true;
  pActual->cBuffers = m_lCount;
  pActual->cbBuffer = m_lSize;
  pActual->cbAlign = m_lAlignment;
  pActual->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_bCommitted) return S_OK;
  if (!m_bPropertiesSet || m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  // Samples still out from before a decommit keep the old memory; wait for them by
  // refusing, as the memory cannot be replaced under them.
  if (m_lOutstanding != 0 && m_bChanged) return VFW_E_BUFFERS_OUTSTANDING;
  if (m_samples.empty() || m_bChanged) {
    if (!m_samples.empty()) Free();
    const HRESULT hr = Alloc();
    // m_bChanged stays set on failure, so a later Commit tries the allocation again.
    if (FAILED(hr)) return hr;
    m_bChanged = false;
  }
  m_bCommitted = true;
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = false;
  // Wakes every waiter in GetBuffer; each sees m_bCommitted cleared and returns
  // VFW_E_NOT_COMMITTED.
  m_freed.notify_all();
  // Memory stays until the allocator goes or is committed with other properties, so that
  // samples still out remain valid.
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                  REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_free.empty()) break;
      if ((dwFlags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
      // The wait gives up m_lock, so the loop must test both the commit state and the free list
      // again after waking.
      m_freed.wait(hold);
    }
    sample = m_free.back();
    m_free.pop_back();
    ++m_lOutstanding;
  }
  // Each sample out keeps the allocator alive.
  AddRef();
  sample->AddRef();
  if (pStartTime != nullptr) sample->SetTime(pStartTime, pEndTime);
  *ppBuffer = sample;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (pBuffer == nullptr) return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto* sample = static_cast<CMediaSample*>(pBuffer);
    m_free.push_back(sample);
    --m_lOutstanding;
    m_freed.notify_one();
  }
  // Gives back the reference GetBuffer took, and does so outside the lock: it may be the last one,
  // and the CMemAllocator destructor locks m_lock itself.
  Release();
  return S_OK;
}

bool CBaseAllocator::IsCommitted() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_bCommitted;
}

CMemAllocator::CMemAllocator(LPCSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseAllocator(name, outer, phr) {}

CMemAllocator::~CMemAllocator() {
  std::lock_guard<std::mutex> hold(m_lock);
  // Must happen here, since the override of Free is no longer reachable once the base destructor
  // runs.
  Free();
}

HRESULT CMemAllocator::Alloc() {
  // Each buffer: prefix, then data, the data aligned as asked.
  const std::size_t align = static_cast<std::size_t>(m_lAlignment);
  // Rounds prefix plus data up to a multiple of the alignment. Prefix 8, size 100 and alignment 16
  // give 123 / 16 * 16 = 112, so each data pointer is aligned once the first one is.
  const std::size_t stride =
      (static_cast<std::size_t>(m_lPrefix) + static_cast<std::size_t>(m_lSize) + align - 1) /
      align * align;
  const std::size_t total = stride * static_cast<std::size_t>(m_lCount) + align;
  std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[total]);
  if (!memory) return E_OUTOFMEMORY;
  const auto base = reinterpret_cast<std::uintptr_t>(memory.get());
  // Shifts the first buffer so that its data, not its prefix, is aligned. With alignment 16,
  // prefix 8 and a base ending in 4, the sum leaves 12, so first is 4. The extra align bytes in
  // total make room for this.
  const std::size_t first = (align - (base + static_cast<std::size_t>(m_lPrefix)) % align) % align;
  std::vector<std::unique_ptr<CMediaSample>> samples;
  for (LONG i = 0; i < m_lCount; ++i) {
    BYTE* data = memory.get() + first + static_cast<std::size_t>(m_lPrefix) +
                 stride * static_cast<std::size_t>(i);
    HRESULT hr = S_OK;
    samples.push_back(std::make_unique<CMediaSample>("sample", this, &hr, data, m_lSize));
  }
  m_memory = std::move(memory);
  m_samples = std::move(samples);
  m_free.clear();
  for (auto& s : m_samples) m_free.push_back(s.get());
  return S_OK;
}

void CMemAllocator::Free() {
  // The order goes from users to owners: m_free points at the samples, and the samples point into
  // m_memory.
  m_free.clear();
  m_samples.clear();
  m_memory.reset();
}
