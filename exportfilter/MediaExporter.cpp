/*
 * Keeps the settings of an export and runs its output from Start to Stop. Settings are stored
 * first and copied to a stream when it is created or a format is set, so they may arrive before
 * any stream exists. Samples go to the matching stream, and are refused while there is none.
 * m_lock covers settings, start, stop and delivery; m_failureLock covers only the failure and the
 * notes, so reading those does not wait for a delivery in progress.
 */
#include "exportfilter/MediaExporter.h"

#include <cstring>

CMediaExporter::~CMediaExporter() = default;

// The old path is cleared first, so a path that is too long leaves an empty one. At most MAX_PATH
// - 1 characters fit, as the terminator is copied too.
bool CMediaExporter::SetFileName(const char* path) {
  m_outputPath[0] = '\0';
  if (path == nullptr) return true;
  const std::size_t length = ::strnlen(path, MAX_PATH);
  if (length >= MAX_PATH) return false;
  std::memcpy(m_outputPath, path, length + 1);
  return true;
}

void CMediaExporter::SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate,
                                    INT pixelFormat, double aspectRatio) {
  CCriticalSectionLock lock(m_lock, true);
  m_width = width;
  m_height = height;
  m_topDown = topDown;
  m_frameRate = frameRate;
  m_pixelFormat = pixelFormat;
  m_aspectRatio = aspectRatio;
  ApplyVideoFormat();
}

// Only stored: the stream gets it at the next ApplyVideoFormat, so set it before SetVideoFormat if
// it belongs to that format. SetVideoColour works the same way.
void CMediaExporter::SetExactFrameRate(const ExactFrameRate& rate) {
  CCriticalSectionLock lock(m_lock, true);
  m_exactFrameRate = rate;
}

ExactFrameRate CMediaExporter::GetExactFrameRate() const {
  // Drops a fraction left from an earlier rate: 24000/1001 rounds to 23.98 and holds while
  // m_frameRate is 23.98, but once that is 25 the answer is unknown.
  return IsRoundedAs(m_exactFrameRate, m_frameRate) ? m_exactFrameRate : ExactFrameRate{};
}

void CMediaExporter::SetVideoColour(const VideoColour& colour) {
  CCriticalSectionLock lock(m_lock, true);
  m_colour = colour;
}

void CMediaExporter::SetAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample) {
  CCriticalSectionLock lock(m_lock, true);
  m_sampleRate = sampleRate;
  m_channels = channels;
  m_bitsPerSample = bitsPerSample;
  ApplyAudioFormat();
}

bool CMediaExporter::Start() {
  CCriticalSectionLock lock(m_lock, true);
  // A repeated start keeps the running output, and with it the failure and notes gathered so far.
  if (IsOutputCreated()) return true;
  {
    std::lock_guard<std::mutex> hold(m_failureLock);
    m_failure = S_OK;
    m_failureReason.clear();
    m_notes.clear();
  }
  if (CreateOutput() && CreateStreams() && OpenOutput()) return true;
  // Undoes a partial start; when CreateOutput left no output, Stop returns at once.
  Stop();
  return false;
}

void CMediaExporter::Stop() {
  CCriticalSectionLock lock(m_lock, true);
  if (!IsOutputCreated()) return;
  // Streams close before the output, so what their encoders still hold has somewhere to go.
  // Failure and notes stay readable until the next start.
  FlushStreams();
  CloseStreams();
  CloseOutput();
  DeleteStreams();
}

bool CMediaExporter::DeliverVideo(const BYTE* data, DWORD size, double start, double stop) {
  CCriticalSectionLock lock(m_lock, true);
  if (!m_videoStream) return false;
  return m_videoStream->Deliver(data, size, start, stop);
}

bool CMediaExporter::DeliverAudio(const BYTE* data, DWORD size, double start, double stop) {
  CCriticalSectionLock lock(m_lock, true);
  if (!m_audioStream) return false;
  return m_audioStream->Deliver(data, size, start, stop);
}

void CMediaExporter::SetTags(const CLookupList&) {}

HRESULT CMediaExporter::GetFailure(std::string* reason) const {
  std::lock_guard<std::mutex> hold(m_failureLock);
  if (reason != nullptr) *reason = m_failureReason;
  return m_failure;
}

void CMediaExporter::Fail(HRESULT hr, std::string reason) {
  std::lock_guard<std::mutex> hold(m_failureLock);
  // The first failure since the start wins, as later ones are often its consequences. A success
  // code passed in is stored as E_FAIL, so it still counts as a failure.
  if (FAILED(m_failure)) return;
  m_failure = FAILED(hr) ? hr : E_FAIL;
  m_failureReason = std::move(reason);
}

void CMediaExporter::Note(std::string sentence) {
  std::lock_guard<std::mutex> hold(m_failureLock);
  m_notes += (m_notes.empty() ? "" : "; ") + sentence;
}

std::string CMediaExporter::GetNotes() const {
  std::lock_guard<std::mutex> hold(m_failureLock);
  return m_notes;
}

void CMediaExporter::Fail(EFileFailure cause, std::string_view detail) {
  Fail(FileFailureResult(cause), FileFailureText(cause, detail));
}

void CMediaExporter::ApplyVideoFormat() {
  // SetVideoFormat and Start already hold m_lock when they get here, so the lock must allow the
  // same thread to enter again.
  CCriticalSectionLock lock(m_lock, true);
  if (!m_videoStream) return;
  m_videoStream->SetWidth(m_width);
  m_videoStream->SetHeight(m_height);
  m_videoStream->SetTopDown(m_topDown);
  m_videoStream->SetFrameRate(m_frameRate);
  m_videoStream->SetExactFrameRate(GetExactFrameRate());
  m_videoStream->SetAspectRatio(m_aspectRatio);
  m_videoStream->SetPixelFormat(m_pixelFormat);
  m_videoStream->SetColour(m_colour);
  m_videoStream->SetBitRate(m_videoBitRate);
  m_videoStream->SetLanguage(m_videoLanguage);
}

void CMediaExporter::ApplyAudioFormat() {
  CCriticalSectionLock lock(m_lock, true);
  if (!m_audioStream) return;
  m_audioStream->SetSampleRate(m_sampleRate);
  m_audioStream->SetChannels(m_channels);
  m_audioStream->SetBitsPerSample(m_bitsPerSample);
  m_audioStream->SetBitRate(m_audioBitRate);
  m_audioStream->SetLanguage(m_audioLanguage);
}

bool CMediaExporter::CreateStreams() {
  bool result = true;
  if (m_hasVideo && m_videoEnabled) {
    m_videoStream = CreateVideoStream();
    if (m_videoStream) {
      ApplyVideoFormat();
      result = m_videoStream->Create();
    }
  }
  if (m_hasAudio && m_audioEnabled) {
    if (!result) return false;
    m_audioStream = CreateAudioStream();
    if (m_audioStream) {
      ApplyAudioFormat();
      result = m_audioStream->Create();
    }
  }
  // A null stream is not an error by itself: the export goes on with the other one and fails only
  // when neither exists.
  return result && (m_videoStream || m_audioStream);
}

void CMediaExporter::CloseStreams() {
  if (m_videoStream) m_videoStream->Close();
  if (m_audioStream) m_audioStream->Close();
}

void CMediaExporter::DeleteStreams() {
  m_videoStream.reset();
  m_audioStream.reset();
}

void CMediaExporter::SetSuspended(bool) {}
