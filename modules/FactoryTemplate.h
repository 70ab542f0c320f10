#pragma once
// The table through which a filter module lists its filters. Each module defines g_Templates
// and g_cTemplates once; the entry points, the class factory and self-registration shared by
// every module work from that table alone.

#include "dshow/ComBase.h"
#include "dshow/Setup.h"
#include "win32/WinTypes.h"

// Creates one filter with the given owning object; on failure answers null and stores the
// reason through `phr` (E_OUTOFMEMORY when the allocation failed).
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN outer, HRESULT* phr);
// Runs at process attach (TRUE) and detach (FALSE) with the entry's class identifier.
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
  LPCWSTR m_Name;  // display name: the default value of the class's COM server key
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // null: no filter mapper entry

  bool IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
  CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) const { return m_lpfnNew(outer, phr); }
};

extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

// The shared pin table of every filter the modules register: "Video Input" and "Audio Input",
// rendered inputs that claim no particular media type.
inline constexpr UINT kRegisteredPinCount = 2;
extern const AMOVIESETUP_PIN g_RegisteredPins[kRegisteredPinCount];
