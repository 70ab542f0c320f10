#pragma once
// A source filter of two output pins, "Video" and "Audio", each pushing samples on its own
// streaming thread as its script says.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "dshow/Source.h"

// Holds a stream's samples back until opened (or until the stream is stopped).
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  void Wake() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_cv.notify_all();
  }
  template <typename Pred>
  void Wait(Pred stop) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_cv.wait(hold, [&] { return m_open || stop(); });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

struct StreamScript {
  std::vector<CMediaType> types;  // proposed in this order
  int samples = 5;                // then end of stream; -1 never ends
  LONG sampleBytes = 64;
  REFERENCE_TIME duration = 400000;  // 100 ns units per sample
  // Per-sample changes after the default fill (times, a new media type...).
  std::function<void(int index, IMediaSample* sample)> adjust;
  Gate* gate = nullptr;  // held back until opened
};

class CTestSourceStream : public CSourceStream {
 public:
  CTestSourceStream(CSource* filter, LPCWSTR name, StreamScript script);

  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  void OnStopRequested() override;

  StreamScript script;
  std::atomic<int> filled{0};  // samples filled in the current run
  std::atomic<const BYTE*> lastBuffer{nullptr};
};

class CTestSource : public CSource {
 public:
  CTestSource(StreamScript video, StreamScript audio);

  CTestSourceStream* Video() { return m_video; }
  CTestSourceStream* Audio() { return m_audio; }

 private:
  CTestSourceStream* m_video;  // owned by the source
  CTestSourceStream* m_audio;
};
