#pragma once
// Output pin base: connects to an IMemInputPin, agrees on an allocator (the input's if it offers
// one, else a memory allocator of the pin's own, sized by DecideBufferSize), commits it on
// activation and decommits it on deactivation, and delivers samples and stream events
// downstream.

#include "dshow/BasePin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                 LPCWSTR name);
  ~CBaseOutputPin() override;

  // Connection hooks: the peer must offer IMemInputPin (else E_NOINTERFACE).
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Commit / decommit the allocator. Decommitting releases a thread waiting for a buffer.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Output pins take no stream events from upstream: E_UNEXPECTED.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // Sets the buffer count and size on the allocator (SetProperties), checking what it gave.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) = 0;
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  // Streaming side; none takes the filter lock.
  // VFW_E_NOT_CONNECTED without a connection; otherwise the allocator's GetBuffer.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  IMemInputPin* InputPin() const { return m_pInputPin; }
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // holds a reference
  IMemInputPin* m_pInputPin = nullptr;    // holds a reference, while connected
};
