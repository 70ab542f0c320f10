/*
 * Collects the pins that have ended and sends EC_COMPLETE once they are as many as the connected
 * ones.
 */
#include "exportfilter/MultiInputFilter.h"

#include "dshow/BasePin.h"
#include "dshow/EventCodes.h"

CMultiInputFilter::CMultiInputFilter(LPCSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid,
                                     HRESULT* phr)
    : CBaseFilter(name, outer, lock, clsid, phr) {}

void CMultiInputFilter::PinEnded(CBasePin* pin) {
  if (pin == nullptr) return;
  CCriticalSectionLock lock(m_completionLock, true);
  // A pin reporting twice must not count for two.
  if (m_finishedPins.IndexOf(pin) < 0) m_finishedPins.Add(pin);

  // Counted anew on each call: with two pins connected, the first end makes 1 of 2 and sends
  // nothing, the second sends the event.
  LONG connected = 0;
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* each = GetPin(i);
    if (each != nullptr && each->IsConnected()) ++connected;
  }
  if (connected > 0 && m_finishedPins.Count() >= connected) {
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    m_finishedPins.RemoveAll();
  }
}

void CMultiInputFilter::ResetFinishedPins() {
  CCriticalSectionLock lock(m_completionLock, true);
  m_finishedPins.RemoveAll();
}
