#pragma once
// Input pin bases. CBaseInputPin takes samples (IMemInputPin): it offers an allocator, keeps
// the one the output chose, tracks flushing and the run-time error, and refuses samples while
// stopped or flushing. It proposes no media types of its own. CRenderedInputPin is the input
// of a renderer: at its end of stream it reports EC_COMPLETE to the graph once running.

#include <atomic>

#include "dshow/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  // IMemInputPin, then the pin base.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  // Offers a memory allocator of the pin's own (made on first request).
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  // Keeps the allocator the output chose.
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;  // E_NOTIMPL
  // Fixes the order of intake: whether a sample may enter (CheckReceiveState), then a type
  // the sample carries (ReceiveMediaType). A subclass calls it first and does its own work
  // only on S_OK; anything else goes back to the upstream filter as it is.
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  HRESULT ReceiveCanBlock() override;  // S_OK: Receive may block

  // IPin overrides: flushing, end of stream.
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT EndOfStream() override;

  // Connection hooks.
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // S_OK while samples may flow; S_FALSE while flushing; VFW_E_WRONG_STATE when the filter is
  // stopped; VFW_E_RUNTIME_ERROR after a run-time error.
  virtual HRESULT CheckStreaming();

  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }
  IMemAllocator* Allocator() const { return m_pAllocator; }

 protected:
  // Hooks of Receive, on the streaming thread without the filter lock.
  // Whether a sample may enter now. The base answers CheckStreaming: samples are refused
  // while stopped or flushing and after a run-time error. A pin that takes them in any
  // state says so by answering S_OK.
  virtual HRESULT CheckReceiveState() { return CheckStreaming(); }
  // A type carried by a sample: a format change within the stream. The base checks it with
  // CheckMediaType; one the pin refuses ends the stream with EC_ERRORABORT and a run-time
  // error (VFW_E_INVALIDMEDIATYPE), until a flush or a stop.
  virtual HRESULT ReceiveMediaType(const AM_MEDIA_TYPE& carried);

  IMemAllocator* m_pAllocator = nullptr;  // holds a reference
  std::atomic<bool> m_bFlushing{false};
  std::atomic<bool> m_bRunTimeError{false};
  bool m_bReadOnly = false;
};

class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(LPCSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                    LPCWSTR name);

  // A rendered pin connects to nothing downstream: S_OK with no pins.
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  // Marks the end of the stream; EC_COMPLETE now if the filter runs, else when it runs.
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

 protected:
  void DoCompleteHandling();

  std::atomic<bool> m_bAtEndOfStream{false};
  std::atomic<bool> m_bCompleteNotified{false};
};
