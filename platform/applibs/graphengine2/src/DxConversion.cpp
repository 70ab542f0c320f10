// One item of a conversion task: checks, graph, run, and the output file's fate.

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "MediaSourcePin.h"
#include "com/ComRef.h"
#include "dshow/Errors.h"
#include "dshow/EventCodes.h"
#include "dshow/Uuids.h"
#include "exportfilter/ExportInterfaces.h"
#include "graph/FilterGraph.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "graphengine2/MediaFileSource.h"
#include "win32/Text.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string HResultText(HRESULT hr) {
  switch (hr) {
    case E_OUTOFMEMORY:
      return "out of memory";
    case E_FAIL:
      return "the export filter reported a failure";
    case VFW_E_TYPE_NOT_ACCEPTED:
    case VFW_E_INVALIDMEDIATYPE:
      return "a format change the export filter cannot take";
    default:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "error 0x%08X", static_cast<unsigned>(hr));
  return text;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// Beside the output and with its extension, so that nothing but the name differs. The stem is
// shortened (at a character's boundary) where the longer name would not fit a path or a
// folder entry that the output itself fits. `n` > 0 numbers the name.
std::string PartialPath(const std::string& output, int n = 0) {
  fs::path p(output);
  const std::string stem = p.stem().string();
  const std::size_t folderPart = output.size() - p.filename().string().size();
  const std::string suffix = ".partial" + (n ? std::to_string(n) : "") + p.extension().string();
  const std::size_t limit =
      std::min<std::size_t>(255, MAX_PATH - 1 > folderPart ? MAX_PATH - 1 - folderPart : 0);
  std::size_t keep = std::min(stem.size(), limit > suffix.size() ? limit - suffix.size() : 0);
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
    --keep;
  return (p.parent_path() / (stem.substr(0, keep) + suffix)).string();
}

// Creates the temporary file under the first free name, exclusively: two conversions to one
// output at once (two tasks, two programs) never write into the same file. Empty when none
// can be made.
std::string ReservePartialPath(const std::string& output) {
  for (int n = 0; n <= 1000; ++n) {
    const std::string candidate = PartialPath(output, n);
    if (std::FILE* f = std::fopen(candidate.c_str(), "wbx")) {
      std::fclose(f);
      return candidate;
    }
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return {};  // not taken, just not writable
  }
  return {};
}

// The first input pin of `filter` that accepts `out`, through the graph.
HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* out, IBaseFilter* filter) {
  StComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out())) || !pins) return E_FAIL;
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  StComRef<IPin> pin;
  while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    pin->QueryDirection(&dir);
    StComRef<IPin> peer;
    const bool free = pin->ConnectedTo(peer.Out()) != S_OK;
    if (dir == PINDIR_INPUT && free) {
      last = graph->ConnectDirect(out, pin.Get(), nullptr);
      if (SUCCEEDED(last)) return S_OK;
    }
  }
  return last;
}

}  // namespace

SDxItemResult CDxTask::Convert(LONG index, const SDxTaskItem& item) {
  SDxItemResult r;
  auto fail = [&](HRESULT hr, std::string text) {
    r.result = hr;
    r.error = std::move(text);
    return r;
  };

  // Checks before anything is made.
  if (item.output.empty())
    return fail(E_INVALIDARG, "No output file is set for " + Quoted(item.source));
  if (item.output.size() >= MAX_PATH || PartialPath(item.output).size() >= MAX_PATH)
    return fail(E_INVALIDARG, "The output path " + Quoted(item.output) + " is too long");
  if (SameFile(item.source, item.output))
    return fail(E_INVALIDARG,
                "The output file " + Quoted(item.output) + " is the input file itself");
  std::error_code ec;
  if (fs::exists(item.output, ec) && !item.overwrite)
    return fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), Quoted(item.output) + " exists already");
  fs::path folder = fs::path(item.output).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec))
    return fail(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                "The folder of " + Quoted(item.output) + " does not exist");
  if (!CDirectShowSystem2::sLoadff)
    return fail(CLASS_E_CLASSNOTAVAILABLE,
                "Cannot open " + Quoted(item.source) + ": no media source is enabled");

  SMediaSourceOptions options;
  options.width = item.width;
  options.height = item.height;
  options.frameRate = item.frameRate;
  options.audioRate = item.audioRate;
  options.audioChannels = item.audioChannels;
  options.silentAudio = item.silentAudio;
  std::string error;
  StComRef<CMediaFileSource> source;
  source.Reset(CMediaFileSource::Create(item.source, options, error));
  if (!source) return fail(VFW_E_INVALID_FILE_FORMAT, error);
  if (item.needsVideo && !source->VideoPin())
    return fail(VFW_E_INVALID_FILE_FORMAT,
                Quoted(item.source) + " has no video, and the output format needs a video track");

  StComRef<IBaseFilter> exporter;
  HRESULT hr = MakeFilter(item.exportFilter, exporter.Out());
  if (FAILED(hr) || !exporter)
    return fail(FAILED(hr) ? hr : E_FAIL, "The export filter is not available");

  StComRef<IGraphBuilder> graph;
  hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) return fail(hr, "The conversion graph cannot be made");
  if (FAILED(hr = graph->AddFilter(source.Get(), u"Media File Source")) ||
      FAILED(hr = graph->AddFilter(exporter.Get(), u"Export")))
    return fail(hr, "The conversion graph cannot be made");

  // Whatever happens from here, the graph lets go of its filters and the partial file goes.
  struct SCleanup {
    IGraphBuilder* graph;
    IBaseFilter* filters[2];
    std::string partial;
    bool keep = false;
    ~SCleanup() {
      for (IBaseFilter* f : filters) graph->RemoveFilter(f);
      std::error_code ec;
      if (!keep) fs::remove(partial, ec);
    }
  } cleanup{graph.Get(), {source.Get(), exporter.Get()}, ReservePartialPath(item.output)};
  const std::string& partial = cleanup.partial;
  if (partial.empty())
    return fail(E_FAIL, "Cannot write into the folder of " + Quoted(item.output));

  bool connected = false;
  if (source->VideoPin() && CDirectShowSystem2::sNeedsVideo) {
    hr = ConnectToFilter(graph.Get(), source->VideoOutput(), exporter.Get());
    if (FAILED(hr))
      return fail(hr, "The export filter takes none of the video formats offered for " +
                          Quoted(item.source));
    connected = true;
  }
  if (source->AudioPin() && CDirectShowSystem2::sNeedsAudio) {
    hr = ConnectToFilter(graph.Get(), source->AudioOutput(), exporter.Get());
    if (FAILED(hr))
      return fail(hr, "The export filter takes none of the audio formats offered for " +
                          Quoted(item.source));
    connected = true;
  }
  if (!connected)
    return fail(VFW_E_CANNOT_CONNECT, Quoted(item.source) + " has nothing the export filter needs");

  StComRef<IFileSinkFilter> sink;
  if (FAILED(exporter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid())) || !sink)
    return fail(E_NOINTERFACE, "The export filter takes no output file");
  std::u16string widePartial = WideFromAnsi(partial);
  if (FAILED(hr = sink->SetFileName(widePartial.c_str(), nullptr)))
    return fail(hr, "The export filter refused the output file " + Quoted(item.output));
  StComRef<IExportSettings> settings;
  if (SUCCEEDED(exporter->QueryInterface(IID_IExportSettings, settings.OutVoid())) && settings) {
    if (item.quality >= 0) settings->SetQuality(static_cast<BYTE>(std::min(item.quality, 255)));
    if (item.videoBitRate) settings->SetVideoBitRate(item.videoBitRate);
    if (item.audioBitRate) settings->SetAudioBitRate(item.audioBitRate);
  }
  StComRef<IExportTags> tags;
  if (!item.tags.empty() && SUCCEEDED(exporter->QueryInterface(IID_IExportTags, tags.OutVoid())) &&
      tags)
    for (const auto& [name, value] : item.tags) tags->SetTag(name.c_str(), value.c_str());

  StComRef<IMediaControl> control;
  StComRef<IMediaEvent> events;
  StComRef<IMediaSeeking> seeking;
  StComRef<IExportProgress> progress;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())) ||
      FAILED(graph->QueryInterface(IID_IMediaEvent, events.OutVoid())))
    return fail(E_NOINTERFACE, "The conversion graph cannot run");
  graph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid());
  exporter->QueryInterface(IID_IExportProgress, progress.OutVoid());
  LONGLONG length = -1;
  if (!seeking || FAILED(seeking->GetDuration(&length))) length = source->Duration();
  const double duration = length > 0 ? length / 1e7 : -1.0;

  if (FAILED(hr = control->Run())) {
    control->Stop();
    return fail(hr, "The export filter could not start writing " + Quoted(item.output));
  }
  Progress(index, 0.0, duration);
  HRESULT outcome = S_OK;
  bool done = false;
  double reported = -1;
  while (!done) {
    if (m_cancel) {
      r.cancelled = true;
      outcome = E_ABORT;
      break;
    }
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 200) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) {
        done = true;
      } else if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT) {
        outcome = FAILED(static_cast<HRESULT>(p1)) ? static_cast<HRESULT>(p1) : E_FAIL;
        done = true;
      }
    }
    double position = 0;
    if (progress && SUCCEEDED(progress->GetPosition(&position)) && position != reported) {
      reported = position;
      Progress(index, position, duration);
    }
  }
  // Stopping lets the export filter finish (or abandon) its file.
  HRESULT stopped = control->Stop();
  r.damagedPackets = source->DamagedPackets();
  if (r.cancelled) return fail(E_ABORT, "Cancelled");
  if (FAILED(outcome))
    return fail(outcome, "Converting " + Quoted(item.source) + " failed: " + HResultText(outcome));
  if (FAILED(stopped))
    return fail(stopped, "The export filter could not finish " + Quoted(item.output));
  if (!fs::exists(partial, ec) || fs::file_size(partial, ec) == 0)
    return fail(E_FAIL, "The export filter wrote no file for " + Quoted(item.output));
  // A file whose every picture is damaged would otherwise end up with sound only.
  if (item.needsVideo && source->VideoPin()->SamplesFilled() == 0)
    return fail(VFW_E_INVALID_FILE_FORMAT,
                "No picture of " + Quoted(item.source) +
                    " could be decoded, and the output format needs a video track");
  if (duration > 0) Progress(index, duration, duration);

  // Only the finished file takes the output's name.
  fs::rename(partial, item.output, ec);
  if (ec) return fail(E_FAIL, "Cannot write " + Quoted(item.output) + ": " + ec.message());
  cleanup.keep = true;
  r.succeeded = true;
  r.result = S_OK;
  return r;
}
