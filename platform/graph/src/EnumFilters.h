/*
 * Lets a COM client walk a fixed list of filters. Next, Skip and Reset only move one index over a
 * vector that does not change after construction, so filters joining or leaving the graph later do
 * not show up here and never put the walk out of step. The reference count is atomic, but the
 * position is not guarded, so threads sharing one enumerator must take turns.
 */
#pragma once
// The graph's filter enumerator: a snapshot of the filters taken when it is made, each held
// with a reference for the enumerator's life.

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

#include "com/ComRef.h"
#include "dshow/Interfaces.h"

class CEnumFilters final : public IEnumFilters {
 public:
  // Takes a reference of each filter.
  explicit CEnumFilters(const std::vector<IBaseFilter*>& filters, std::size_t position = 0)
      : m_position(position) {
    for (IBaseFilter* f : filters) m_filters.push_back(StComRef<IBaseFilter>::Share(f));
  }
  CEnumFilters(const CEnumFilters&) = delete;
  CEnumFilters& operator=(const CEnumFilters&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumFilters || riid == IID_IUnknown) {
      *ppv = static_cast<IEnumFilters*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
  ULONG Release() override {
    // The count is kept in a local because no member may be read after the delete.
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
    if (ppFilter == nullptr) return E_POINTER;
    // Without pcFetched a caller could not tell how many of several slots were filled.
    if (pcFetched == nullptr && cFilters != 1) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cFilters && m_position < m_filters.size())
      ppFilter[fetched++] = StComRef<IBaseFilter>::Share(m_filters[m_position++].Get()).Detach();
    if (pcFetched != nullptr) *pcFetched = fetched;
    // With three filters, Next(2) fills two and gives S_OK; a second Next(2) fills one and gives
    // S_FALSE.
    return fetched == cFilters ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG cFilters) override {
    // The position never passes the size, so this cannot wrap.
    const std::size_t left = m_filters.size() - m_position;
    if (cFilters > left) {
      m_position = m_filters.size();
      return S_FALSE;
    }
    m_position += cFilters;
    return S_OK;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    std::vector<IBaseFilter*> filters;
    for (const StComRef<IBaseFilter>& f : m_filters) filters.push_back(f.Get());
    *ppEnum = new (std::nothrow) CEnumFilters(filters, m_position);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<StComRef<IBaseFilter>> m_filters;
  std::size_t m_position;
  std::atomic<LONG> m_cRef{1};
};
