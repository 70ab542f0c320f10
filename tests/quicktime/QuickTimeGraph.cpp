/*
 * Builds and tears down a filter graph in which a scripted test source feeds an export filter. The
 * script functions describe the two streams, and the constructor creates both filters and adds
 * them to a new graph. A test then connects the pins it wants, sets the output file and runs the
 * graph through the public control interface, reading the outcome from the event helpers. The
 * destructor stops the graph before taking it apart.
 */
#include "QuickTimeGraph.h"

#include "dshow/Uuids.h"
#include "exportfilter/ExportGraph.h"
#include "exportfilter/MediaTypes.h"
#include "graph/FilterGraph.h"
#include "win32/Text.h"

namespace {
// One second is 10,000,000 units, and 10,000,000 / 25 = 400,000, or 40 ms.
constexpr REFERENCE_TIME kFrame = 400000;  // 25 frames per second, in 100 ns
constexpr DWORD kSoundRate = 44100;
}  // namespace

StreamScript PictureScript(int samples, LONG width, LONG height) {
  StreamScript script;
  script.types.push_back(VideoInfoType(MEDIASUBTYPE_RGB32, width, height, kFrame));
  script.samples = samples;
  // Four bytes per RGB32 pixel: the default 64 x 48 picture takes 12,288 bytes.
  script.sampleBytes = width * height * 4;
  script.duration = kFrame;
  return script;
}

StreamScript SoundScript(int samples) {
  StreamScript script;
  script.types.push_back(WaveType(WAVE_FORMAT_PCM, kSoundRate, 2, 16));
  script.samples = samples;
  // 44100 / 25 = 1764 sample frames, times 4 bytes (two channels of 16 bits) = 7056 bytes. The
  // division leaves no remainder, so sound and picture advance in equal 40 ms steps.
  script.sampleBytes = kSoundRate / 25 * 4;  // a frame's length of sound
  script.duration = kFrame;
  return script;
}

CQuickTimeGraph::CQuickTimeGraph(CUnknown* (*create)(LPUNKNOWN, HRESULT*), StreamScript video,
                                 StreamScript audio) {
  HRESULT hr = S_OK;
  filter = static_cast<CExportFilter*>(create(nullptr, &hr));
  filter->NonDelegatingAddRef();
  source = new CTestSource(std::move(video), std::move(audio));
  source->NonDelegatingAddRef();
  CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
  graph->QueryInterface(IID_IMediaControl, control.OutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
  graph->AddFilter(source, u"source");
  graph->AddFilter(filter, u"export");
}

CQuickTimeGraph::~CQuickTimeGraph() {
  // Streaming has to end before the filters are removed from the graph.
  control->Stop();
  graph->RemoveFilter(filter);
  graph->RemoveFilter(source);
  events.Reset();
  control.Reset();
  graph.Reset();
  // The fixture's own references go last, so both filters outlive the graph that used them.
  source->NonDelegatingRelease();
  filter->NonDelegatingRelease();
}

HRESULT CQuickTimeGraph::ConnectVideo() {
  return graph->ConnectDirect(source->Video(), filter->GetPin(0), nullptr);
}

HRESULT CQuickTimeGraph::ConnectAudio() {
  return graph->ConnectDirect(source->Audio(), filter->GetPin(1), nullptr);
}

HRESULT CQuickTimeGraph::SetOutput(const std::string& path) {
  const std::u16string wide = WideFromAnsi(path);
  return filter->SetFileName(wide.c_str(), nullptr);
}

bool CQuickTimeGraph::WaitForEvent(LONG code, LONG ms, LONG_PTR* param) {
  return WaitForGraphEvent(events.Get(), code, ms, param);
}

int CQuickTimeGraph::CountEvents(LONG code, LONG ms) {
  return CountGraphEvents(events.Get(), code, ms);
}
