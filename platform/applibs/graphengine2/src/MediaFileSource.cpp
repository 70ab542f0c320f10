/*
 * Builds the source filter for one media file and answers for the file as a whole from its pins.
 * Create probes the file and lets the caller's callback choose a picture format, then Make checks
 * the options and adds a video pin, an audio pin or both. The start and stop positions are kept
 * here under m_positionLock, and a new start while the filter is not stopped restarts the
 * connected pins. The reports at the end combine the probe's findings with what the pins met while
 * reading.
 */
#include "graphengine2/MediaFileSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MediaFileProbe.h"
#include "MediaSourcePin.h"
#include "graphengine2/DirectShowSystem2.h"

CMediaFileSource::CMediaFileSource(std::unique_ptr<SMediaFileInfo> info,
                                   const SMediaSourceOptions& options)
    : CSource("Media File Source", nullptr, CLSID_MediaFileSource),
      m_info(std::move(info)),
      m_options(options) {
  // Read from m_info, as `info` has been moved from by now. A file of unknown duration (-1) gets
  // the largest stop there is, so no stop cuts it short.
  m_stop = m_info->duration > 0 ? m_info->duration : 0x7FFFFFFFFFFFFFFF;
}

// Defined here, where SMediaFileInfo is a complete type, as std::unique_ptr needs to delete it.
CMediaFileSource::~CMediaFileSource() = default;

CMediaFileSource* CMediaFileSource::Create(const std::string& path,
                                           const SMediaSourceOptions& options, std::string& error) {
  // The log level is the libraries' process-wide state, shared with the encoders.
  if (CDirectShowSystem2::sQuietLibraries && std::getenv("QUORVANE_FFMPEG_LOG") == nullptr)
    av_log_set_level(AV_LOG_QUIET);
  auto info = std::make_unique<SMediaFileInfo>();
  const AVIOInterruptCB interrupt{&FfFlagSet, const_cast<std::atomic<bool>*>(options.cancel)};
  if (!ProbeMediaFile(path, *info, error, &interrupt)) return nullptr;
  // The choice is made on a copy; the caller's options stay as they were.
  SMediaSourceOptions chosen = options;
  if (options.choosePicture && info->HasVideo()) {
    // The width is worked out for square pixels from the display aspect: a 720x576 picture shown
    // at 16:9 counts as 1024x576.
    int width = info->displayWidth;
    if (info->displayAspect.num > 0 && info->displayAspect.den > 0)
      width = int(std::lround(double(info->displayHeight) * info->displayAspect.num /
                              info->displayAspect.den));
    const double rate = info->frameRate.num > 0 && info->frameRate.den > 0
                            ? double(info->frameRate.num) / info->frameRate.den
                            : 0.0;
    options.choosePicture(width, info->displayHeight, rate, chosen.width, chosen.height,
                          chosen.frameRate);
    // A size of the picture's own shape (but for the rounding to even sides) is filled; any
    // other keeps the shape inside it, with bars.
    if (chosen.width > 0 && chosen.height > 0 && width > 0 && info->displayHeight > 0) {
      const double shape = double(width) / info->displayHeight;
      // For a 1920x1080 picture (1.778), 854x480 (1.779) is well within the two per cent and is
      // filled, while 640x480 (1.333) gets bars.
      chosen.fillPicture = std::fabs(double(chosen.width) / chosen.height - shape) < 0.02 * shape;
    }
  }
  return Make(path, std::move(info), chosen, error);
}

CMediaFileSource* CMediaFileSource::Make(const std::string& path,
                                         std::unique_ptr<SMediaFileInfo> info,
                                         const SMediaSourceOptions& options, std::string& error) {
  // Width and height come together or not at all. The frame rate's test is negated so that NaN is
  // refused too. What the callback chose passes through here as well.
  if ((options.width > 0) != (options.height > 0) || options.width < 0 || options.height < 0 ||
      options.width > 8192 || options.height > 8192 ||
      !(options.frameRate >= 0 && options.frameRate <= 240) || options.audioRate < 0 ||
      options.audioRate > 384000 || options.audioChannels < 0 || options.audioChannels > 8) {
    error = "Cannot convert \"" + path + "\": the requested output format is out of range";
    return nullptr;
  }
  auto* filter = new CMediaFileSource(std::move(info), options);
  // The base class starts its count at zero. This reference is the one the caller receives, and
  // releasing it on failure deletes the filter.
  filter->NonDelegatingAddRef();
  HRESULT hr = S_OK;
  // The pins add themselves to the CSource base, which owns them.
  if (filter->m_info->HasVideo()) filter->m_videoPin = new CMediaVideoPin(&hr, filter);
  // Silence is added only beside a picture, and only when asked for.
  if (filter->m_info->HasAudio() || (options.silentAudio && filter->m_info->HasVideo()))
    filter->m_audioPin = new CMediaAudioPin(&hr, filter);
  if (FAILED(hr)) {
    error = "Cannot open \"" + path + "\": the source could not be set up";
    filter->NonDelegatingRelease();
    return nullptr;
  }
  return filter;
}

IPin* CMediaFileSource::VideoOutput() const { return m_videoPin; }
IPin* CMediaFileSource::AudioOutput() const { return m_audioPin; }

// Still -1 when unknown, unlike the stop position.
LONGLONG CMediaFileSource::Duration() const { return m_info->duration; }

void CMediaFileSource::GetPositions(LONGLONG& start, LONGLONG& stop) {
  std::lock_guard<std::mutex> hold(m_positionLock);
  start = m_start;
  stop = m_stop;
}

HRESULT CMediaFileSource::SetPositions(LONGLONG* start, DWORD startFlags, LONGLONG* stop,
                                       DWORD stopFlags) {
  // The mask leaves only the positioning mode; AM_SEEKING_ReturnTime shares the same word and is
  // tested apart.
  DWORD startMode = startFlags & AM_SEEKING_PositioningBitsMask,
        stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  if ((startMode != AM_SEEKING_NoPositioning && !start) ||
      (stopMode != AM_SEEKING_NoPositioning && !stop))
    return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(m_positionLock);
    // Worked out on copies, so a refused request leaves both positions untouched.
    LONGLONG newStart = m_start, newStop = m_stop;
    if (startMode == AM_SEEKING_AbsolutePositioning)
      newStart = *start;
    else if (startMode == AM_SEEKING_RelativePositioning)
      newStart += *start;
    else if (startMode == AM_SEEKING_IncrementalPositioning)
      return E_INVALIDARG;
    // An incremental stop counts from the new start: a start of 100000000 (10 s) with a stop of
    // 50000000 gives 150000000. The start itself has nothing to count from and was refused above.
    if (stopMode == AM_SEEKING_AbsolutePositioning)
      newStop = *stop;
    else if (stopMode == AM_SEEKING_RelativePositioning)
      newStop += *stop;
    else if (stopMode == AM_SEEKING_IncrementalPositioning)
      newStop = newStart + *stop;
    if (newStart < 0) newStart = 0;
    // A stop equal to the start is accepted as an empty range.
    if (newStop < newStart) return E_INVALIDARG;
    m_start = newStart;
    m_stop = newStop;
    // The caller gets the absolute position back, which differs from what it passed for a relative
    // move or a start raised to zero.
    if (startMode != AM_SEEKING_NoPositioning && (startFlags & AM_SEEKING_ReturnTime))
      *start = m_start;
    if (stopMode != AM_SEEKING_NoPositioning && (stopFlags & AM_SEEKING_ReturnTime)) *stop = m_stop;
  }
  // The lock has been let go by here, so a pin may call GetPositions while it restarts. A change
  // of the stop alone restarts nothing.
  if (startMode == AM_SEEKING_NoPositioning || IsStopped()) return S_OK;
  HRESULT result = S_OK;
  for (CMediaSourcePin* pin : {m_videoPin, m_audioPin})
    if (pin && pin->IsConnected()) {
      HRESULT hr = pin->Restart();
      // One pin's failure does not keep the other from restarting; the last failure is the one
      // reported.
      if (FAILED(hr)) result = hr;
    }
  return result;
}

std::string CMediaFileSource::AudioProblem() const {
  const SMediaFileInfo& info = *m_info;
  if (!info.audioProblem.empty())
    return info.audioProblem +
           (m_audioPin ? "; the file has silence in its place" : "; the file has no sound");
  // The cast holds because Make puts nothing but a CMediaAudioPin there; a null pointer stays
  // null.
  auto* audio = static_cast<CMediaAudioPin*>(m_audioPin);
  if (info.HasAudio() && audio && audio->SilentInstead())
    return "the sound (stream " + std::to_string(info.audioStream) + ", " + info.audioCodec +
           ") could not be decoded: every packet of it is damaged; the file has silence in "
           "its place";
  return {};
}

std::vector<SUnreadTime> CMediaFileSource::UnreadSpans() const {
  // Merged into one list for the file, not kept apart by pin.
  std::vector<SUnreadTime> spans;
  for (CMediaSourcePin* pin : {m_videoPin, m_audioPin})
    if (pin) MergeUnread(spans, pin->UnreadSpans());
  return spans;
}

LONGLONG CMediaFileSource::MediaEnd() const {
  LONGLONG end = 0;
  for (CMediaSourcePin* pin : {m_videoPin, m_audioPin})
    if (pin && pin->SamplesFilled() > 0 && pin->FromFile()) end = std::max(end, pin->Position());
  return end;
}

int CMediaFileSource::DamagedPackets() const {
  int n = 0;
  for (CMediaSourcePin* pin : {m_videoPin, m_audioPin})
    if (pin) n += pin->DamagedPackets();
  return n;
}
