#pragma once
// The pin base: identity, connection and media-type negotiation, the connection's type, and
// the hooks that subclasses fill. A pin's references are its filter's: the filter owns it.
//
// Connecting (on the output side, Connect): the output proposes its own types in the order of
// GetMediaType, then the input's; for each, the output's CheckMediaType, then the input's
// ReceiveConnection (whose CheckMediaType decides); on agreement both sides SetMediaType and
// CompleteConnect. All of it runs under the filter lock on the graph's thread.

#include <string>

#include "dshow/ComBase.h"
#include "dshow/CritSec.h"
#include "dshow/Interfaces.h"
#include "dshow/MediaType.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // `lock` is the filter lock; `name` is also the pin's identifier.
  CBasePin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  // IPin, IQualityControl, then IUnknown.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // A pin lives as long as its filter: references go to the filter.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT QueryId(LPWSTR* Id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;  // E_NOTIMPL: all to all
  HRESULT EndOfStream() override;                                        // S_OK
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  // Stores the segment (start, stop, rate).
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  HRESULT Notify(IBaseFilter* pSelf, Quality q) override;  // E_NOTIMPL
  HRESULT SetSink(IQualityControl* piqc) override;

  // Hooks, called under the filter lock.
  // S_OK to accept a type; anything else refuses it.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  // Stores the agreed type as the connection's type.
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // The pin's own proposals, from position 0: VFW_S_NO_MORE_ITEMS past the end. The base has none.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { ++m_TypeVersion; }
  // Before a connection: may this pin connect to that one (direction already checked).
  virtual HRESULT CheckConnect(IPin* pPin);
  // Undoes CheckConnect and anything a failed or ended connection left.
  virtual HRESULT BreakConnect();
  // After both sides agreed on the type.
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // Filter state changes, for connected pins only.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  bool IsStopped();
  CBaseFilter* Filter() const { return m_pFilter; }
  LPCWSTR Name() const { return m_pName.c_str(); }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  // Tries the types of `pEnum` in order against the peer.
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  // Tries one type: this side's check, then the peer's ReceiveConnection.
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT DisconnectInternal();

  std::u16string m_pName;
  IPin* m_Connected = nullptr;  // holds a reference
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  CBaseFilter* m_pFilter;               // not owned
  IQualityControl* m_pQSink = nullptr;  // not owned
  LONG m_TypeVersion = 1;
  CMediaType m_mt;  // the connection's type
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFF;
  double m_dRate = 1.0;
  bool m_bTryMyTypesFirst = true;
};
