#pragma once
// A sink filter with several input pins that completes when every connected pin has ended.

#include "BasicUtils/CriticalSection.h"
#include "BasicUtils/PointerArray.h"
#include "dshow/BaseFilter.h"

class CMultiInputFilter : public CBaseFilter {
 public:
  CMultiInputFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid,
                    HRESULT* phr = nullptr);

  // Records the pin as finished (once); when every connected pin has finished, sends
  // EC_COMPLETE to the graph and starts over. Takes only the completion lock, never the
  // filter lock, so a streaming thread never waits here for a state change.
  void PinEnded(CBasePin* pin);

 protected:
  // Forgets the pins that ended, for a new export.
  void ResetFinishedPins();

  CPointerArray m_finishedPins;  // CBasePin*, not owned, in the order of arrival
  CCriticalSection m_completionLock;
};
