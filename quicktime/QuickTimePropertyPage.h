#pragma once
// ISpecifyPropertyPages for an object with one page.

#include "com/ComMemory.h"
#include "com/PropertyPages.h"

// One page in a block of task memory; E_OUTOFMEMORY when the block cannot be had.
inline HRESULT GetOnePropertyPage(CAUUID* pages, REFCLSID page) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = page;
  return S_OK;
}
