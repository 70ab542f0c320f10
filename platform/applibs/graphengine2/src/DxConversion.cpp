// One item of a conversion task: checks, graph, run, and the output file's fate.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "MediaSourcePin.h"
#include "OutputFiles.h"
#include "com/ComRef.h"
#include "com/ErrorInfo.h"
#include "dshow/Errors.h"
#include "dshow/EventCodes.h"
#include "dshow/Uuids.h"
#include "exportfilter/ExportInterfaces.h"
#include "exportfilter/FileFailure.h"
#include "graph/FilterGraph.h"
#include "graphengine2/DirectShowSystem2.h"
#include "graphengine2/DxTask.h"
#include "graphengine2/MediaFileSource.h"
#include "quicktime/QuickTimeInterfaces.h"
#include "win32/LastError.h"
#include "win32/Text.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Codes without a text of their own are shown as a number: E_ABORT gives "error 0x80004004".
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
  // Finds one file under two names, such as a link. This needs an existing `b`; for an output not
  // yet written, the normalised paths decide, so "/v/x/../a.mp4" matches "/v/a.mp4" when /v/x is a
  // plain folder.
  if (fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// What kind of thing a path names, when it is no regular file; empty for one.
std::string NotAFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. Testing the kind before
  // anything opens the path matters for a FIFO, where opening for reading can wait for a writer.
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "there is no such file" : std::strerror(errno);
  if (S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a FIFO (a named pipe)"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  return std::string("it is ") + kind + ", not a regular file; only files can be converted";
}

// What a user can do about a failure to write, by its kind.
std::string AdviceFor(HRESULT hr) {
  if (hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL) || hr == HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL))
    return "free some space there or choose another output folder";
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))
    return "choose an output folder on a device that takes larger files";
  if (hr == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) || hr == HRESULT_FROM_WIN32(ERROR_GEN_FAILURE))
    return "check the device or choose another output folder";
  if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) || hr == E_ACCESSDENIED)
    return "choose an output folder that can be written";
  return {};
}

// Appends the advice after a semicolon, and leaves the text alone when AdviceFor has none for this
// code.
std::string WithAdvice(std::string text, HRESULT hr) {
  const std::string advice = AdviceFor(hr);
  return advice.empty() ? text : text + "; " + advice;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// Media this much shorter than its source declares is cut short (100 ns): more than a frame or a
// sound packet of the streams' differing ends.
constexpr LONGLONG kShortBy = 5'000'000;

std::string SecondsText(LONGLONG units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(units) / 1e7);
  return text;
}

std::string BytesText(LONGLONG bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  if (b >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  else if (b >= 1e6)
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
  return text;
}

// "could not be read from 4.0 s to 9.5 s and from 12.0 s to its end (the last 3.1 GB, zeros)".
std::string UnreadText(const std::vector<SUnreadTime>& spans) {
  std::string text;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const SUnreadTime& s = spans[i];
    text += i == 0 ? "could not be read from " : i + 1 == spans.size() ? " and from " : ", from ";
    text += SecondsText(s.from) + " to ";
    text += s.to >= 0 ? SecondsText(s.to) : "its end (the last " + BytesText(s.bytes) + ", zeros)";
  }
  return text;
}

// What the export filter says of the file it wrote; empty when it says nothing.
std::string NotesOf(IBaseFilter* filter) {
  StComRef<IExportNotes> notes;
  if (FAILED(filter->QueryInterface(IID_IExportNotes, notes.OutVoid())) || !notes) return {};
  DWORD size = 0;
  if (notes->GetNotes(nullptr, &size) != S_OK || size == 0) return {};
  std::string text(size_t(size) + 1, '\0');
  DWORD room = size + 1;
  if (notes->GetNotes(text.data(), &room) != S_OK || room != size) return {};
  text.resize(size);
  return text;
}

// The first input pin of `filter` that accepts `out`, through the graph.
HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* out, IBaseFilter* filter) {
  StComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out())) || !pins) return E_FAIL;
  // The answer when the filter has no free input pin; otherwise the last pin's refusal is
  // returned. Pins already connected are skipped, so the audio connection does not try the pin
  // that the video took.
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

// The QuickTime encoder's codecs through its pins' interfaces, before the pins connect: the
// sound format decides which rates the audio pin takes.
HRESULT ApplyEncoderChoices(IBaseFilter* filter, const SDxTaskItem& item) {
  StComRef<IQuickTimeEncoderVideo> video;
  StComRef<IQuickTimeEncoderAudio> audio;
  if (FAILED(filter->QueryInterface(IID_IQuickTimeEncoderVideo, video.OutVoid())) || !video ||
      FAILED(filter->QueryInterface(IID_IQuickTimeEncoderAudio, audio.OutVoid())) || !audio)
    return E_NOINTERFACE;
  HRESULT hr = S_OK;
  // Fields left unset are not passed on, which leaves the encoder's own values in force. Unset is
  // 0 for codec, format and bit rate but negative for key frame rate and quality, where 0 is a
  // real choice.
  if (item.videoCodec != 0 && FAILED(hr = video->SetVideoCodec(item.videoCodec))) return hr;
  if (item.keyFrameRate >= 0 && FAILED(hr = video->SetKeyFrameRate(DWORD(item.keyFrameRate))))
    return hr;
  if (item.quality >= 0 && FAILED(hr = video->SetQuality(BYTE(std::min(item.quality, 255)))))
    return hr;
  if (item.videoBitRate != 0 && FAILED(hr = video->SetVideoBitRate(item.videoBitRate))) return hr;
  if (item.audioFormat != 0) hr = audio->SetAudioCompression(item.audioFormat);
  return hr;
}

}  // namespace

bool CDxTask::OutputFits(const std::string& output) {
  // The filter takes the temporary file's path, with "./" before a relative one.
  return !output.empty() && output.size() < MAX_PATH &&
         UOutputFiles::PartialPath(output).size() + (output[0] == '/' ? 0 : 2) < MAX_PATH;
}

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
  if (!OutputFits(item.output))
    return fail(FileFailureResult(EFileFailure::kPathTooLong),
                "Cannot convert " + Quoted(item.source) + ": " +
                    FileFailureText(EFileFailure::kPathTooLong, Quoted(item.output)));
  if (std::string why = NotAFile(item.source); !why.empty())
    return fail(VFW_E_INVALID_FILE_FORMAT, "Cannot open " + Quoted(item.source) + ": " + why);
  if (SameFile(item.source, item.output))
    return fail(E_INVALIDARG,
                "The output file " + Quoted(item.output) + " is the input file itself");
  for (const std::string& source : Sources())
    if (SameFile(source, item.output))
      return fail(E_INVALIDARG, "The output file " + Quoted(item.output) +
                                    " is an input of this conversion list; choose another "
                                    "output folder or name");
  std::error_code ec;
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
  options.choosePicture = item.choosePicture;
  options.audioRate = item.audioRate;
  options.audioChannels = item.audioChannels;
  options.silentAudio = item.silentAudio;
  options.cancel = CancelFlag(index);
  std::string error;
  StComRef<CMediaFileSource> source;
  source.Reset(CMediaFileSource::Create(item.source, options, error));
  if (!source) {
    if (Cancelled(index)) {
      r.cancelled = true;
      return fail(E_ABORT, "Cancelled");
    }
    return fail(VFW_E_INVALID_FILE_FORMAT, error);
  }
  // A picture track that gives no picture fails on every device: its sound alone is not the file.
  if (!source->VideoPin() && CDirectShowSystem2::sNeedsVideo &&
      !source->Info().videoProblem.empty())
    return fail(VFW_E_INVALID_FILE_FORMAT,
                "Cannot convert " + Quoted(item.source) + ": " + source->Info().videoProblem);
  if (item.needsVideo && !source->VideoPin())
    return fail(VFW_E_INVALID_FILE_FORMAT,
                Quoted(item.source) + " has no video, and the output format needs a video track");

  StComRef<IBaseFilter> exporter;
  SetErrorInfo(0, nullptr);
  HRESULT hr = MakeFilter(item.exportFilter, exporter.Out());
  if (FAILED(hr) || !exporter) {
    const std::string why = TakeErrorDescription();
    return fail(FAILED(hr) ? hr : E_FAIL,
                "The export filter is not available: " + (why.empty() ? HResultText(hr) : why));
  }

  if ((item.videoCodec != 0 || item.audioFormat != 0 || item.keyFrameRate >= 0) &&
      FAILED(hr = ApplyEncoderChoices(exporter.Get(), item)))
    return fail(hr, "The export filter takes no QuickTime encoder settings");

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
      if (!keep && !partial.empty()) fs::remove(partial, ec);
    }
  } cleanup{graph.Get(), {source.Get(), exporter.Get()}, {}};
  // Killed runs leave their temporary files; they go before this one takes a name.
  UOutputFiles::RemoveDeadPartials(folder.string());
  if (const int reserved = UOutputFiles::ReservePartial(item.output, cleanup.partial);
      reserved != 0)
    return fail(HRESULT_FROM_WIN32(Win32ErrorFromErrno(reserved)),
                WithAdvice("Cannot write into the folder of " + Quoted(item.output) + ": " +
                               ErrnoText(reserved),
                           HRESULT_FROM_WIN32(Win32ErrorFromErrno(reserved))));
  const std::string& partial = cleanup.partial;

  bool connected = false;
  const bool withVideo = source->VideoPin() && CDirectShowSystem2::sNeedsVideo;
  if (withVideo) {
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
  // A relative name goes with its "./": "name:..." could otherwise read as a protocol's address.
  std::u16string widePartial = WideFromAnsi(partial[0] == '/' ? partial : "./" + partial);
  if (FAILED(hr = sink->SetFileName(widePartial.c_str(), nullptr)))
    return fail(hr, "The export filter refused the output file " + Quoted(item.output));
  StComRef<IExportSettings> settings;
  if (SUCCEEDED(exporter->QueryInterface(IID_IExportSettings, settings.OutVoid())) && settings) {
    if (item.quality >= 0) settings->SetQuality(static_cast<BYTE>(std::min(item.quality, 255)));
    if (item.videoBitRate) settings->SetVideoBitRate(item.videoBitRate);
    if (item.audioBitRate) settings->SetAudioBitRate(item.audioBitRate);
  }
  if (!item.exportSettings.empty()) {
    StComRef<IQuickTimeExportSettings> exportSettings;
    if (FAILED(exporter->QueryInterface(IID_IQuickTimeExportSettings, exportSettings.OutVoid())) ||
        !exportSettings ||
        FAILED(hr = exportSettings->SetSettings(item.exportSettings.data(),
                                                DWORD(item.exportSettings.size()))))
      return fail(E_NOINTERFACE, "The export filter takes no QuickTime export settings");
  }
  StComRef<IExportTags> tags;
  // What the file cannot hold of a tag is said, not dropped in silence.
  std::string tagNotes;
  if (!item.tags.empty() && SUCCEEDED(exporter->QueryInterface(IID_IExportTags, tags.OutVoid())) &&
      tags)
    for (const auto& [name, value] : item.tags)
      if (tags->SetTag(name.c_str(), value.c_str()) != S_OK)
        if (const std::string why = TakeErrorDescription(); !why.empty())
          tagNotes += (tagNotes.empty() ? "" : "; ") + why;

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

  SetErrorInfo(0, nullptr);
  if (FAILED(hr = control->Run())) {
    std::string why = TakeErrorDescription();
    control->Stop();
    // A source cancelled while the graph starts refuses to run: that is the cancel, not a fault.
    if (Cancelled(index)) {
      r.cancelled = true;
      return fail(E_ABORT, "Cancelled");
    }
    if (why.empty()) why = HResultText(hr);
    return fail(hr, WithAdvice("Cannot start writing " + Quoted(item.output) + ": " + why, hr));
  }
  Progress(index, 0.0, duration);
  HRESULT outcome = S_OK;
  bool done = false;
  double reported = -1;
  bool paused = false;
  while (!done) {
    if (Cancelled(index)) {
      r.cancelled = true;
      outcome = E_ABORT;
      break;
    }
    // The graph follows the task's pause: the export filter holds what reaches it meanwhile.
    if (m_paused != paused) {
      paused = m_paused;
      if (FAILED(hr = paused ? control->Pause() : control->Run())) {
        outcome = hr;
        break;
      }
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
    if (progress) {
      // The filter's failure on a streaming thread (a full disk) shows here first.
      if (const HRESULT asked = progress->GetPosition(&position); FAILED(asked)) {
        outcome = asked;
        break;
      }
      if (position != reported) {
        reported = position;
        Progress(index, position, duration);
      }
    }
  }
  // A cancel ends the source's reading, after which its streams end as the file's would: an
  // end that came after a cancel is the cut-short file's, not the whole one's.
  if (Cancelled(index)) {
    r.cancelled = true;
    outcome = E_ABORT;
  }
  // Stopping lets the export filter finish (or abandon) its file; a filter that failed says
  // why once more on this thread.
  SetErrorInfo(0, nullptr);
  HRESULT stopped = control->Stop();
  const std::string why = TakeErrorDescription();
  r.damagedPackets = source->DamagedPackets();
  if (r.cancelled) return fail(E_ABORT, "Cancelled");
  // Whatever the exporter made of the rest (sound alone, or nothing at all), a file whose every
  // picture is damaged is not converted.
  if (withVideo && source->VideoPin()->SamplesFilled() == 0)
    return fail(VFW_E_INVALID_FILE_FORMAT, "Cannot convert " + Quoted(item.source) +
                                               ": its video cannot be read (no picture of it "
                                               "decodes)");
  if (FAILED(stopped))
    return fail(stopped, WithAdvice("Cannot write " + Quoted(item.output) + ": " +
                                        (why.empty() ? HResultText(stopped) : why),
                                    stopped));
  if (FAILED(outcome))
    return fail(outcome, "Converting " + Quoted(item.source) + " failed: " + HResultText(outcome));
  if (!fs::exists(partial, ec) || fs::file_size(partial, ec) == 0)
    return fail(E_FAIL, "The export filter wrote no file for " + Quoted(item.output));
  if (duration > 0) Progress(index, duration, duration);
  const std::string soundProblem = source->AudioProblem();
  const std::string exportNotes = NotesOf(exporter.Get());
  const std::vector<SUnreadTime> unread = source->UnreadSpans();
  LONGLONG written = 0;
  for (CMediaSourcePin* pin : {source->VideoPin(), source->AudioPin()})
    if (pin != nullptr && pin->SamplesFilled() > 0) written = std::max(written, pin->Position());

  // Only the finished file, all of it on the device, takes the output's place.
  if (const int committed = UOutputFiles::Commit(partial); committed != 0) {
    const HRESULT written = HRESULT_FROM_WIN32(Win32ErrorFromErrno(committed));
    return fail(
        written,
        WithAdvice("Cannot write " + Quoted(item.output) + ": " + ErrnoText(committed), written));
  }
  // Items converting at once may want one name: the first to finish takes it.
  std::unique_lock<std::mutex> placing(m_placeLock);
  const bool takenByRun =
      std::any_of(m_placed.begin(), m_placed.end(),
                  [&](const std::string& placed) { return SameFile(placed, item.output); });
  std::string placed;
  if (const int error =
          UOutputFiles::Place(partial, item.output, item.overwrite && !takenByRun, placed);
      error != 0)
    return fail(HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)),
                "Cannot write " + Quoted(item.output) + ": " + ErrnoText(error));
  cleanup.keep = true;
  m_placed.push_back(placed);
  placing.unlock();
  r.succeeded = true;
  r.result = S_OK;
  r.output = placed;
  r.seconds = static_cast<double>(written) / 1e7;
  r.unread = UnreadText(unread);
  r.gaps = !unread.empty();
  // Media that stops well before the length the source declares (a download or a copy cut
  // short): what there is is converted, and said to be all there is.
  const LONGLONG declared = source->Duration(), ends = source->MediaEnd();
  const bool toItsEnd = !unread.empty() && unread.back().to < 0;
  if (declared > 0 && ends > 0 && !toItsEnd &&
      declared - ends > std::max<LONGLONG>(kShortBy, declared / 50))
    r.unread += (r.unread.empty() ? "" : "; ") + std::string("the source ends at ") +
                SecondsText(ends) + " of the " + SecondsText(declared) + " it declares";
  if (placed != item.output)
    r.warning = "written as " + Quoted(placed) + ", since " + Quoted(item.output) +
                (takenByRun ? " is written by an earlier file of this list" : " exists already");
  if (!soundProblem.empty()) r.warning += (r.warning.empty() ? "" : "; ") + soundProblem;
  if (!tagNotes.empty()) r.warning += (r.warning.empty() ? "" : "; ") + tagNotes;
  if (!exportNotes.empty()) r.warning += (r.warning.empty() ? "" : "; ") + exportNotes;
  return r;
}
