#pragma once
// Source filters: CSource holds output pins of type CSourceStream, each of which delivers on a
// streaming thread of its own. The thread starts when the filter pauses (samples flow while
// paused as well as running) and is stopped and joined when the filter stops.
//
// A stream fills one sample per FillBuffer call; S_FALSE ends the stream (end of stream goes
// downstream); a failure ends it too and reports EC_ERRORABORT to the graph.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dshow/BaseFilter.h"
#include "dshow/OutputPin.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // The source owns its streams; a stream adds itself from its constructor.
  HRESULT AddPin(CSourceStream* stream);
  // Takes a stream out again without deleting it (the caller owns it then).
  HRESULT RemovePin(CSourceStream* stream);
  // Index of a stream, or -1.
  int FindPinNumber(IPin* pin);

  CCritSec* StateLock() { return &m_cStateLock; }

 protected:
  CCritSec m_cStateLock;  // the filter lock
  std::vector<std::unique_ptr<CSourceStream>> m_paStreams;
};

class CSourceStream : public CBaseOutputPin {
 public:
  CSourceStream(LPCSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName);
  ~CSourceStream() override;

  // Hooks of the streaming thread.
  // Fills one sample (data, actual length, times): S_OK delivers it, S_FALSE ends the stream.
  virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
  // On the new thread before any sample; a failure fails the pause.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  // On the thread after the last sample.
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  // On the thread before the first sample (a good place for DeliverNewSegment).
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // The delivery loop: buffer, FillBuffer, Deliver, until the end, a failure or a stop request.
  virtual HRESULT DoBufferProcessingLoop();
  // Called on the stopping thread before it waits for the streaming thread: wake anything that
  // FillBuffer may be blocked on. The allocator is decommitted already.
  virtual void OnStopRequested() {}

  // Accepts exactly the types that GetMediaType proposes.
  HRESULT CheckMediaType(const CMediaType* pmt) override;

  // Starts the thread after committing the allocator; stops it after decommitting.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // For FillBuffer loops that wait or run long: true once the thread should leave.
  bool StopRequested() const { return m_stopRequested; }
  bool ThreadExists() const { return m_thread.joinable(); }

 protected:
  // Starts / stops the streaming thread alone (the allocator untouched), e.g. around a seek.
  HRESULT StartThread();
  void StopThread();

  CSource* m_pFilter;  // not owned

 private:
  void ThreadProc();

  std::thread m_thread;
  std::atomic<bool> m_stopRequested{false};
};
