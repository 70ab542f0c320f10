#pragma once
// ISpecifyPropertyPages: how an object names the property pages that edit it. The caller frees
// the block of identifiers with CoTaskMemFree.

#include "com/Unknown.h"
#include "win32/Guid.h"
#include "win32/WinTypes.h"

inline constexpr IID IID_ISpecifyPropertyPages = MakeGuid("b196b28b-bab4-101a-b69c-00aa00341d07");

// A counted array of GUIDs in task memory.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};
