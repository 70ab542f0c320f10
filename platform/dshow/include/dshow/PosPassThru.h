#pragma once
// Seeking for a filter that does not seek itself: IMediaSeeking and IMediaPosition calls are
// passed upstream to the peer of one of the filter's input pins. Created aggregated, with the
// filter's owner as owner, so that QueryInterface on it answers the filter's interfaces.

#include "dshow/ComBase.h"
#include "dshow/Interfaces.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  // `pin` is the input pin whose peer seeks (not owned); null gives E_POINTER through phr.
  CPosPassThru(LPCSTR name, LPUNKNOWN owner, HRESULT* phr, IPin* pin);
  ~CPosPassThru() override;

  DECLARE_IUNKNOWN
  // IMediaSeeking, IMediaPosition, IDispatch, then IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Every call: VFW_E_NOT_CONNECTED when the pin has no peer, E_NOTIMPL when the peer does not
  // seek; otherwise the peer's answer.
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IDispatch: no type information (E_NOTIMPL; GetTypeInfoCount answers 0).
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IMediaPosition: the peer's IMediaPosition when it has one, else its IMediaSeeking in
  // media time (seconds here, 100 ns there).
  HRESULT get_Duration(REFTIME* plength) override;
  HRESULT put_CurrentPosition(REFTIME llTime) override;
  HRESULT get_CurrentPosition(REFTIME* pllTime) override;
  HRESULT get_StopTime(REFTIME* pllTime) override;
  HRESULT put_StopTime(REFTIME llTime) override;
  HRESULT get_PrerollTime(REFTIME* pllTime) override;
  HRESULT put_PrerollTime(REFTIME llTime) override;
  HRESULT put_Rate(double dRate) override;
  HRESULT get_Rate(double* pdRate) override;
  HRESULT CanSeekForward(LONG* pCanSeekForward) override;
  HRESULT CanSeekBackward(LONG* pCanSeekBackward) override;

  IPin* Pin() const { return m_pPin; }

 protected:
  // The peer's seeking interface, with one reference.
  HRESULT GetPeerSeeking(IMediaSeeking** ppSeeking);
  HRESULT GetPeerPosition(IMediaPosition** ppPosition);

 private:
  IPin* m_pPin;  // not owned: the filter's pin
};
