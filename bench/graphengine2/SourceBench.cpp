// Runs the media file source into a null sink through the graph manager, as a conversion
// would (I420 video, 16-bit PCM audio, both streaming threads), and prints what it took:
//   graphengine2_bench FILE  →  "seconds=… frames=… audio_frames=… peak_kb=…"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "com/ComRef.h"
#include "dshow/Streams.h"
#include "graph/FilterGraph.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/MediaFileSource.h"

namespace {

// Declared ahead because a pin points to its sink while the sink holds its pins by value.
class CNullSink;

class CNullPin : public CBaseInputPin {
 public:
  CNullPin(CNullSink* sink, LPCWSTR name, const GUID& major);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (mt->majortype != m_major) return E_FAIL;
    // The I420 kind, as the MPEG-4 exporter takes it.
    return m_major == MEDIATYPE_Audio || mt->subtype == MEDIASUBTYPE_I420 ? S_OK : E_FAIL;
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Only samples the base class accepts with S_OK are counted; other results go back to the
    // sender unchanged.
    if (hr != S_OK) return hr;
    ++samples;
    bytes += sample->GetActualDataLength();
    return S_OK;
  }
  HRESULT EndOfStream() override;
  // Plain integers suffice: each pin has its own pair, and main reads them only after the graph
  // has stopped.
  long long samples = 0, bytes = 0;

 private:
  CNullSink* m_sink;
  GUID m_major;
};

class CNullSink : public CBaseFilter {
 public:
  CNullSink()
      : CBaseFilter("null sink", nullptr, &m_lock, GUID_NULL),
        video(this, u"Video In", MEDIATYPE_Video),
        audio(this, u"Audio In", MEDIATYPE_Audio) {}
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override {
    return n == 0 ? static_cast<CBasePin*>(&video) : n == 1 ? &audio : nullptr;
  }
  // Reports completion once, when the last connected pin has ended. With both pins connected the
  // first call only counts 1 and the second notifies; with video alone the first call does. The
  // mutex is needed because the two streams may end on different threads. The count is never
  // reset, so a sink serves one run.
  void Ended() {
    std::lock_guard<std::mutex> hold(m_endLock);
    int connected = (video.IsConnected() ? 1 : 0) + (audio.IsConnected() ? 1 : 0);
    if (++m_ended == connected) NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  // Declared before the pins, which take its address, so it is constructed before them and
  // destroyed after them.
  CCritSec m_lock;
  CNullPin video, audio;

 private:
  std::mutex m_endLock;
  int m_ended = 0;
};

// Defined after CNullSink because it needs the complete class to reach m_lock.
CNullPin::CNullPin(CNullSink* sink, LPCWSTR name, const GUID& major)
    : CBaseInputPin("null pin", sink, &sink->m_lock, nullptr, name), m_sink(sink), m_major(major) {}

HRESULT CNullPin::EndOfStream() {
  m_sink->Ended();
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  // Started before the source is created, so the printed time includes opening the file.
  auto begin = std::chrono::steady_clock::now();
  std::string error;
  CMediaFileSource* created = CMediaFileSource::Create(argv[1], {}, error);
  if (!created) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Source and sink are declared before the graph references, so at the end of main those are
  // released first.
  const StComRef<CMediaFileSource> source(created);
  const StComRef<CNullSink> sink = StComRef<CNullSink>::Share(new CNullSink());
  StComRef<IGraphBuilder> graph;
  StComRef<IMediaControl> control;
  StComRef<IMediaEvent> events;
  CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
  graph->AddFilter(source.Get(), u"source");
  graph->AddFilter(sink.Get(), u"sink");
  // A file may lack video or audio; the sink pin then stays unconnected and Ended does not wait
  // for it.
  if (source->VideoOutput()) graph->ConnectDirect(source->VideoOutput(), &sink->video, nullptr);
  if (source->AudioOutput()) graph->ConnectDirect(source->AudioOutput(), &sink->audio, nullptr);
  graph->QueryInterface(IID_IMediaControl, control.OutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
  LONG code = 0;
  control->Run();
  // Waits without a time limit. Playback can also end through an error event, so the code is kept
  // for the exit status.
  events->WaitForCompletion(INFINITE, &code);
  control->Stop();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  long long frames = sink->video.samples, audioBytes = sink->audio.bytes;
  graph->RemoveFilter(source.Get());
  graph->RemoveFilter(sink.Get());
  rusage usage{};
  // On Linux ru_maxrss is in kilobytes and gives the peak of the whole process, not of the
  // streaming alone.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.3f frames=%lld audio_bytes=%lld peak_kb=%ld event=%d\n", seconds, frames,
              audioBytes, usage.ru_maxrss, static_cast<int>(code));
  // Scripts can tell the outcomes apart: 0 for a completed run, 1 for a failed open or another
  // event, 2 for a missing argument.
  return code == EC_COMPLETE ? 0 : 1;
}
