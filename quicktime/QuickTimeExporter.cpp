#include "quicktime/QuickTimeExporter.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "qtml/QTCodecTable.h"
#include "qtml/QTMLClient.h"
#include "quicktime/QuickTimeAudioExport2.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeErrors.h"
#include "quicktime/QuickTimeVideoExport2.h"
#include "tags/MovieTagWriter.h"
#include "tags/Mp4TagWriter.h"
#include "win32/Files.h"
#include "win32/WinError.h"

namespace {

// A sound description holds its rate as 16.16.
constexpr INT kMaxSoundRate = 65535;

// Why the component gave up, for a person.
std::string ExportErrorText(OSErr err) {
  // The file's own trouble comes first, so a full disk is named as such and not by the general
  // text with its number.
  if (std::string text = OutputErrorText(err); !text.empty()) return text;
  switch (err) {
    case eofErr:
      return "neither pictures nor sound arrived to be written";
    case codecSizeErr:
      return "the picture size is not one the device takes";
    case noCodecErr:
      return "the device takes no such picture codec";
    case badFormat:
      return "the device takes no such sound";
    case codecBadDataErr:
    case invalidSampleDescription:
    case invalidTime:
      return "the QuickTime export refused a sample it was handed";
    default:
      return "the QuickTime export failed (error " + std::to_string(err) + ")";
  }
}

// How long a track waits for data, for a person: "40 seconds", "1 second", "0.3 seconds".
std::string WaitText(DWORD milliseconds) {
  if (milliseconds == 1000) return "1 second";
  char text[32];
  if (milliseconds % 1000 == 0)
    std::snprintf(text, sizeof text, "%u seconds", unsigned(milliseconds / 1000));
  else
    std::snprintf(text, sizeof text, "%.1f seconds", milliseconds / 1000.0);
  return text;
}

bool FileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

}  // namespace

CQuickTimeExporter::CQuickTimeExporter() = default;

// Stopped here, while this class's close still writes the tags.
CQuickTimeExporter::~CQuickTimeExporter() { Stop(); }

bool CQuickTimeExporter::IsVideoFormatSupported(WORD, WORD, bool, double, INT pixelFormat, double) {
  return pixelFormat == kPixelFormatRGB32 ||
         (IsPlanar420PixelFormat(pixelFormat) && EncodesPlanarPictures());
}

bool CQuickTimeExporter::EncodesPlanarPictures() {
  std::vector<BYTE> settings;
  m_settings.With(
      [&settings](const BYTE* data, DWORD size) { settings.assign(data, data + size); });
  std::lock_guard<std::mutex> hold(m_planarLock);
  if (m_planarAsked && m_planarType == m_exportType && m_planarSettings == settings)
    return m_planar;
  // The codec the component's settings name, as its standard compression reads them.
  bool planar = false;
  std::string reason;
  if (ComponentInstance component = OpenExportComponent(reason)) {
    ApplySettings(component);
    ComponentInstance compression =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    QTAtomContainer container = nullptr;
    SCSpatialSettings spatial{};
    if (compression != nullptr &&
        MovieExportGetSettingsAsAtomContainer(component, &container) == noErr &&
        SCSetSettingsFromAtomContainer(compression, container) == noErr &&
        SCGetInfo(compression, scSpatialSettingsType, &spatial) == noErr) {
      // No codec named: the component chooses among its own, which all take 4:2:0.
      const SQTCodec* codec = QTFindCodec(spatial.codecType);
      planar = spatial.codecType == 0 || (codec != nullptr && codec->planar);
    }
    if (container != nullptr) QTDisposeAtomContainer(container);
    if (compression != nullptr) CloseComponent(compression);
    CloseComponent(component);
  }
  m_planarAsked = true;
  m_planarType = m_exportType;
  m_planarSettings = std::move(settings);
  m_planar = planar;
  return planar;
}

bool CQuickTimeExporter::IsAudioFormatSupported(INT sampleRate, WORD, WORD) {
  // The whole part of a 16.16 number has 16 bits: 48000 fits, while 96000 is above 65535 and is
  // refused.
  return sampleRate > 0 && sampleRate <= kMaxSoundRate;
}

CQuickTimeVideoExport2* CQuickTimeExporter::VideoSource() const {
  return static_cast<CQuickTimeVideoExport2*>(m_videoStream.get());
}

CQuickTimeAudioExport2* CQuickTimeExporter::AudioSource() const {
  return static_cast<CQuickTimeAudioExport2*>(m_audioStream.get());
}

bool CQuickTimeExporter::DeliverVideo(const BYTE* data, DWORD size, double start, double stop) {
  // The pass is held until the return, so the stream cannot be deleted during Deliver. With the
  // gate closed the pass tests false and the sample is refused.
  CDeliveryGate::StPass pass(m_deliveries);
  return pass && m_videoStream && m_videoStream->Deliver(data, size, start, stop);
}

bool CQuickTimeExporter::DeliverAudio(const BYTE* data, DWORD size, double start, double stop) {
  CDeliveryGate::StPass pass(m_deliveries);
  return pass && m_audioStream && m_audioStream->Deliver(data, size, start, stop);
}

bool CQuickTimeExporter::EndVideo() {
  CDeliveryGate::StPass pass(m_deliveries);
  if (CQuickTimeVideoExport2* video = pass ? VideoSource() : nullptr) video->EndInput();
  return true;
}

bool CQuickTimeExporter::EndAudio() {
  CDeliveryGate::StPass pass(m_deliveries);
  if (CQuickTimeAudioExport2* audio = pass ? AudioSource() : nullptr) audio->EndInput();
  return true;
}

void CQuickTimeExporter::SetTags(const CLookupList& tags) {
  // The list is not cleared first, so a tag from an earlier call stays when the new list does not
  // name it.
  for (LONG i = 0; i < tags.Count(); ++i)
    if (const CLookupEntry* tag = tags.Item(i)) m_tags.Set(tag->Name(), tag->Value());
}

void CQuickTimeExporter::SetSettings(const BYTE* data, DWORD size) { m_settings.Set(data, size); }

void CQuickTimeExporter::GetSettings(BYTE* buffer, DWORD* size) { m_settings.Get(buffer, size); }

void CQuickTimeExporter::ApplyVideoFormat() {
  CCriticalSectionLock lock(m_lock, true);
  CQuickTimeVideoExport2* video = VideoSource();
  if (video == nullptr) return;
  const std::int32_t quality = CodecQualityFromPercent(m_quality);
  // The pin applies the format before every frame; only a change is written, under the
  // queue lock, as the worker thread reads the stream's format under it.
  if (video->GetWidth() == m_width && video->GetHeight() == m_height &&
      video->IsTopDown() == m_topDown && video->GetFrameRate() == m_frameRate &&
      video->GetAspectRatio() == m_aspectRatio && video->GetPixelFormat() == m_pixelFormat &&
      video->GetColour() == m_colour && video->GetBitRate() == m_videoBitRate &&
      video->GetCodecQuality() == quality && video->GetExportType() == m_exportType)
    return;
  CCriticalSectionLock queue(video->QueueLock(), true);
  CMediaExporter::ApplyVideoFormat();
  video->SetCodecQuality(quality);
  video->SetExportType(m_exportType);
  video->GetRowSize();  // computed here, so the threads only read it
}

void CQuickTimeExporter::ApplyAudioFormat() {
  CCriticalSectionLock lock(m_lock, true);
  CQuickTimeAudioExport2* audio = AudioSource();
  if (audio == nullptr) return;
  if (audio->GetSampleRate() == m_sampleRate && audio->GetChannels() == m_channels &&
      audio->GetBitsPerSample() == m_bitsPerSample && audio->GetBitRate() == m_audioBitRate)
    return;
  CCriticalSectionLock queue(audio->QueueLock(), true);
  CMediaExporter::ApplyAudioFormat();
}

ComponentInstance CQuickTimeExporter::OpenExportComponent(std::string& reason) {
  ComponentDescription description{};
  description.componentType = MovieExportType;
  description.componentSubType = m_exportType;
  // A manufacturer of 0 matches any component; only AIFF asks for a particular one.
  description.componentManufacturer = m_exportType == kQTFileTypeAIFF ? kSoundManufacturer : 0;
  description.componentFlags = canMovieExportFromProcedures;
  // The mask limits the comparison to this one flag, so a component that can export from
  // procedures matches whatever its other flags are.
  description.componentFlagsMask = canMovieExportFromProcedures;
  ComponentInstance component = OpenComponent(FindNextComponent(nullptr, &description));
  if (component == nullptr)
    reason = QTMLClientIsAvailable()
                 ? "QuickTime has no movie export component for '" + FourCCText(m_exportType) + "'"
                 : "QuickTime is not available (its library qtmlclient.so was not found)";
  return component;
}

bool CQuickTimeExporter::CreateOutput() {
  {
    // Both marks of the previous run are cleared before the thread starts. A stop request left
    // over would make SettleEnd report the new export as stopped.
    std::lock_guard<std::mutex> hold(m_endLock);
    m_stopRequested = false;
    m_finished = false;
  }
  HRESULT hr = S_OK;
  if (const std::string problem = OutputPathProblem(m_outputPath, hr); !problem.empty()) {
    Fail(hr, problem);
    return false;
  }
  std::string reason;
  m_component = OpenExportComponent(reason);
  if (m_component == nullptr) {
    Fail(E_FAIL, reason);
    return false;
  }
  // Only once the export can run: a missing component leaves the file as it was.
  DeleteFileA(m_outputPath);
  MakeOutputSpec(m_outputPath, m_fileSpec);
  // Done before the streams are made, as they receive this component and can read their codec
  // settings from it.
  ApplySettings(m_component);
  return true;
}

void CQuickTimeExporter::ApplySettings(ComponentInstance component) {
  if (component == nullptr) return;
  m_settings.With([component](const BYTE* data, DWORD size) {
    Handle settings = nullptr;
    // The component takes a handle, so the stored bytes are copied into a new one, which is
    // disposed of below. With nothing stored, the component keeps its defaults.
    if (size == 0 || PtrToHand(data, &settings, Size(size)) != noErr) return;
    // A container the component refuses leaves its own settings in force.
    MovieExportSetSettingsFromAtomContainer(component, settings);
    DisposeHandle(settings);
  });
}

void CQuickTimeExporter::ReadSettings(ComponentInstance component) {
  if (component == nullptr) return;
  QTAtomContainer settings = nullptr;
  const Size size =
      MovieExportGetSettingsAsAtomContainer(component, &settings) == noErr && settings != nullptr
          ? GetHandleSize(settings)
          : 0;
  if (size > 0) {
    // Locked while its bytes are copied, since the pointer is good only as long as the block does
    // not move.
    HLock(settings);
    m_settings.Set(reinterpret_cast<const BYTE*>(*settings), DWORD(size));
    HUnlock(settings);
  } else {
    // Settings that cannot be read empty the store, so the next start uses the component's
    // defaults and not an older choice.
    m_settings.Set(nullptr, 0);
  }
  if (settings != nullptr) QTDisposeAtomContainer(settings);
}

bool CQuickTimeExporter::ShowSettingsDialog() {
  if (m_outputPath[0] == '\0') return false;
  std::string reason;
  ComponentInstance component = OpenExportComponent(reason);
  if (component == nullptr) return false;
  // The dialog opens on the settings kept so far, and ReadSettings takes them back only after it
  // was confirmed.
  ApplySettings(component);
  Boolean cancelled = 0;
  if (MovieExportDoUserDialog(component, nullptr, nullptr, 0, 0, &cancelled) == noErr && !cancelled)
    ReadSettings(component);
  CloseComponent(component);
  return !cancelled;
}

bool CQuickTimeExporter::CreateStreams() {
  if (CMediaExporter::CreateStreams()) {
    // Opened only once the streams exist; until then a delivery is refused at the gate.
    m_deliveries.Open();
    return true;
  }
  Fail(E_FAIL, m_videoStream || m_audioStream ? "the export's tracks could not be set up"
                                              : "neither pictures nor sound are connected");
  return false;
}

std::unique_ptr<CVideoExportStream> CQuickTimeExporter::CreateVideoStream() {
  auto* video = new (std::nothrow) CQuickTimeVideoExport2(this, m_component);
  // The timeout is copied into the source here, so a later SetDataTimeout does not reach a running
  // export.
  if (video != nullptr) video->SetDataTimeout(m_dataTimeout);
  return std::unique_ptr<CVideoExportStream>(video);
}

std::unique_ptr<CAudioExportStream> CQuickTimeExporter::CreateAudioStream() {
  auto* audio = new (std::nothrow) CQuickTimeAudioExport2(this, m_component);
  if (audio != nullptr) audio->SetDataTimeout(m_dataTimeout);
  return std::unique_ptr<CAudioExportStream>(audio);
}

void CQuickTimeExporter::SetSuspended(bool suspended) {
  CCriticalSectionLock lock(m_lock, true);
  if (CQuickTimeVideoExport2* video = VideoSource()) video->SetSuspended(suspended);
  if (CQuickTimeAudioExport2* audio = AudioSource()) audio->SetSuspended(suspended);
}

bool CQuickTimeExporter::OpenOutput() {
  if (m_thread.Start(this)) return true;
  Fail(E_OUTOFMEMORY, "the export thread could not be started");
  return false;
}

void CQuickTimeExporter::RunExport() {
  CQuickTimeVideoExport2* video = VideoSource();
  CQuickTimeAudioExport2* audio = AudioSource();
  if (m_waitForData) {
    // The waits follow one another, so the export begins only after both active sources have
    // finished waiting.
    if (video != nullptr && video->IsActive()) video->WaitForPrefill();
    if (audio != nullptr && audio->IsActive()) audio->WaitForPrefill();
  }
  bool prepared = true;
  if (video != nullptr) prepared = video->Prepare() && prepared;
  // Prepare stands before the && so that the sound is prepared even when the pictures failed.
  if (audio != nullptr) prepared = audio->Prepare() && prepared;
  // Prepare fails only for want of its description's memory, so its failure is reported as
  // memFullErr, which becomes E_OUTOFMEMORY.
  OSErr result = prepared ? noErr : memFullErr;
  AliasHandle alias = nullptr;
  if (result == noErr) result = QTNewAlias(&m_fileSpec, &alias, 1);
  // The whole export: the component pulls both tracks on this thread until they end.
  if (result == noErr)
    result = OSErr(MovieExportFromProceduresToDataRef(m_component, alias, rAliasType));
  if (alias != nullptr) DisposeHandle(alias);
  // The outcome is settled before the producers are let go: their refusal reaches the graph
  // at once, and the stop that follows must find the export's own reason.
  const EEnd end = SettleEnd(result);
  // Nothing takes samples any more: a producer waiting for room is let go, and refused.
  if (video != nullptr) video->Stop();
  if (audio != nullptr) audio->Stop();
  // A stopped export broadcasts nothing: whoever stopped it is already waiting for this thread.
  if (end == EEnd::kFailed) m_broadcaster.BroadcastMessage(kExportFailed, nullptr, nullptr);
  if (end == EEnd::kFinished) m_broadcaster.BroadcastMessage(kExportFinished, nullptr, nullptr);
}

CQuickTimeExporter::EEnd CQuickTimeExporter::SettleEnd(OSErr result) {
  std::lock_guard<std::mutex> hold(m_endLock);
  if (m_stopRequested) return EEnd::kStopped;
  std::string reason;
  HRESULT failure = S_OK;
  if (result != noErr) {
    failure = QuickTimeErrorResult(result);
    reason = ExportErrorText(result);
  } else {
    // A track that ended by waiting in vain, while its input went on, is cut short.
    for (CFillQueue* queue :
         {static_cast<CFillQueue*>(VideoSource()), static_cast<CFillQueue*>(AudioSource())}) {
      if (queue != nullptr && queue->TimedOut() && !queue->InputEnded()) {
        const EFileFailure cause =
            queue == VideoSource() ? EFileFailure::kNoPictureInTime : EFileFailure::kNoSoundInTime;
        failure = FileFailureResult(cause);
        reason = FileFailureText(cause, WaitText(m_dataTimeout));
      }
    }
  }
  if (FAILED(failure)) {
    Fail(failure, reason);
    return EEnd::kFailed;
  }
  m_finished = true;
  return EEnd::kFinished;
}

void CQuickTimeExporter::FlushStreams() {
  std::lock_guard<std::mutex> hold(m_endLock);
  // A stop that comes after the finish changes nothing, so a completed file still counts as
  // finished.
  if (!m_finished) m_stopRequested = true;
}

void CQuickTimeExporter::CloseOutput() {
  // The worker may still be inside the component, so nothing below may run before it has ended.
  m_thread.Wait();
  // The procedures go back while the component they were given to is still open.
  if (CQuickTimeVideoExport2* video = VideoSource()) video->DisposeProcedures();
  if (CQuickTimeAudioExport2* audio = AudioSource()) audio->DisposeProcedures();
  CloseComponent(m_component);
  m_component = nullptr;
  // SettleEnd records no failure for a stop, so a stop alone does not delete the file, and what
  // exists of it goes on to be tagged.
  if (FAILED(GetFailure())) {
    // A broken or short file is not kept.
    DeleteFileA(m_outputPath);
    return;
  }
  WriteTags();
}

void CQuickTimeExporter::WriteTags() {
  if (m_tags.Count() == 0 || !FileExists(m_outputPath)) return;
  // The iPod, iPhone and Apple TV files are MPEG-4 files as much as MP4 and 3GP ones. The file
  // is the export's own, not yet anyone's: its movie atom goes before the media, and a failure
  // leaves no file.
  if (m_exportType == kQTFileType3GPP || m_exportType == kQTFileTypeMP4 ||
      m_exportType == kQTFileTypeM4V || m_exportType == kQTFileTypeM4VP ||
      m_exportType == kQTFileTypeM4VH) {
    CMp4TagWriter writer;
    int error = 0;
    const EMp4TagResult tagged =
        writer.WriteTags(m_tags, m_outputPath, EMp4TagPlacement::kHeaderFirst, &error);
    if (tagged != EMp4TagResult::kWritten && tagged != EMp4TagResult::kNothingToWrite) {
      // A write that failed says why, as every other write does (a full disk).
      Fail(FileFailureFromErrno(error).value_or(EFileFailure::kTagsNotWritten));
      DeleteFileA(m_outputPath);
    }
    return;
  }
  if (m_exportType != kQTFileTypeMovie) return;
  std::int16_t file = 0;
  // The first step that failed says why, as every other write does (a full disk).
  OSErr err = OpenMovieFile(&m_fileSpec, &file, fsRdWrPerm);
  if (err == noErr) {
    Movie movie = nullptr;
    std::int16_t resourceId = 0;
    Boolean changed = 0;
    err = NewMovieFromFile(&movie, file, &resourceId, nullptr, newMovieActive, &changed);
    if (err == noErr) {
      CMovieTagWriter writer;
      writer.WriteTags(m_tags, movie);
      err = UpdateMovieResource(movie, file, resourceId, nullptr);
      DisposeMovie(movie);
    }
    if (const OSErr closed = CloseMovieFile(file); err == noErr) err = closed;
  }
  if (err != noErr) {
    FailExport(*this, err, FileFailureText(EFileFailure::kTagsNotWritten));
    DeleteFileA(m_outputPath);
  }
}

void CQuickTimeExporter::DeleteStreams() {
  // The queues are stopped by now, so a delivery waiting for room has given up.
  m_deliveries.Close();
  // Deleting a source runs its Finish. CloseOutput has to come first: it gave the procedures back,
  // so Finish does not call on the closed component.
  CMediaExporter::DeleteStreams();
}
