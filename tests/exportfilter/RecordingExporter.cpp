/*
 * Writes the calls it receives to a shared log as text, so a test can compare one ordered list of
 * strings. The setters, Start, Stop and the deliveries also forward to CMediaExporter, while the
 * format checks, the output steps and the two End calls answer from `results`. The streams made
 * here get the same log, so their entries interleave with the exporter's in the order of the
 * calls. `quietWrites` mutes the entries for formats, deliveries and stream writes, but the calls
 * themselves still go through.
 */
#include "RecordingExporter.h"

#include <cstdio>

#include "BasicUtils/LookupList.h"

// Rounding is part of the expected text: 320x240, bottom-up, 25 fps, code 2 and aspect 4/3 give
// "320x240 bottom-up 25.00 fps code 2 aspect 1.3333". Rates of 29.97 and 30000/1001 read the same
// here; the entry of SetExactFrameRate tells such rates apart.
std::string FormatVideo(WORD width, WORD height, bool topDown, double frameRate, INT pixelFormat,
                        double aspectRatio) {
  char text[128];
  std::snprintf(text, sizeof text, "%ux%u %s %.2f fps code %d aspect %.4f", unsigned{width},
                unsigned{height}, topDown ? "top-down" : "bottom-up", frameRate, pixelFormat,
                aspectRatio);
  return text;
}

std::string FormatAudio(INT sampleRate, WORD channels, WORD bits) {
  return std::to_string(sampleRate) + " Hz " + std::to_string(channels) + " ch " +
         std::to_string(bits) + " bits";
}

// Times are in seconds to the millisecond: 64 bytes from 0.04 to 0.08 read "64 bytes 0.040-0.080".
std::string FormatSample(DWORD size, double start, double stop) {
  char text[96];
  std::snprintf(text, sizeof text, "%u bytes %.3f-%.3f", size, start, stop);
  return text;
}

CRecordingExporter::~CRecordingExporter() {
  // Cleared first so that the Stop below cannot run a test's callback, whose captured variables
  // may already be gone.
  onStop = nullptr;
  // Stopped here, while this class is still whole: once the base destructor runs, virtual calls no
  // longer reach these overrides.
  Stop();
  m_log.Add("~exporter");
}

bool CRecordingExporter::IsVideoFormatSupported(WORD width, WORD height, bool topDown,
                                                double frameRate, INT pixelFormat,
                                                double aspectRatio) {
  m_log.Add("IsVideoFormatSupported " +
            FormatVideo(width, height, topDown, frameRate, pixelFormat, aspectRatio));
  return results.videoSupported;
}

bool CRecordingExporter::IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bits) {
  m_log.Add("IsAudioFormatSupported " + FormatAudio(sampleRate, channels, bits));
  return results.audioSupported;
}

bool CRecordingExporter::SetFileName(const char* path) {
  // A null path is logged as text, since a std::string cannot be built from null; the base still
  // receives the null itself.
  m_log.Add(std::string("SetFileName ") + (path ? path : "(null)"));
  return CMediaExporter::SetFileName(path);
}

void CRecordingExporter::SetHasVideo(bool hasVideo) {
  m_log.Add(std::string("SetHasVideo ") + (hasVideo ? "true" : "false"));
  CMediaExporter::SetHasVideo(hasVideo);
}

void CRecordingExporter::SetHasAudio(bool hasAudio) {
  m_log.Add(std::string("SetHasAudio ") + (hasAudio ? "true" : "false"));
  CMediaExporter::SetHasAudio(hasAudio);
}

void CRecordingExporter::SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate,
                                        INT pixelFormat, double aspectRatio) {
  if (!quietWrites)
    m_log.Add("SetVideoFormat " +
              FormatVideo(width, height, topDown, frameRate, pixelFormat, aspectRatio));
  CMediaExporter::SetVideoFormat(width, height, topDown, frameRate, pixelFormat, aspectRatio);
}

void CRecordingExporter::SetExactFrameRate(const ExactFrameRate& rate) {
  if (!quietWrites)
    m_log.Add("SetExactFrameRate " + std::to_string(rate.num) + "/" + std::to_string(rate.den));
  CMediaExporter::SetExactFrameRate(rate);
}

void CRecordingExporter::SetAudioFormat(INT sampleRate, WORD channels, WORD bits) {
  if (!quietWrites) m_log.Add("SetAudioFormat " + FormatAudio(sampleRate, channels, bits));
  CMediaExporter::SetAudioFormat(sampleRate, channels, bits);
}

bool CRecordingExporter::Start() {
  m_log.Add("Start");
  // Whatever is logged during the base call lands between "Start" and its result entry.
  const bool started = CMediaExporter::Start();
  m_log.Add(started ? "Start -> true" : "Start -> false");
  return started;
}

void CRecordingExporter::Stop() {
  m_log.Add("Stop");
  // Runs before the base stops anything, so the callback sees the export as it was when Stop was
  // called.
  if (onStop) onStop();
  CMediaExporter::Stop();
}

bool CRecordingExporter::EndVideo() {
  m_log.Add("EndVideo");
  return results.endVideo;
}

bool CRecordingExporter::EndAudio() {
  m_log.Add("EndAudio");
  return results.endAudio;
}

void CRecordingExporter::SetTags(const CLookupList& list) {
  m_log.Add("SetTags " + std::to_string(list.Count()));
  // Each call replaces the earlier pairs, and the strings are copied, so `tags` stays readable
  // after the list is gone.
  tags.clear();
  for (int i = 0; i < list.Count(); ++i) {
    const CLookupEntry* entry = list.Item(i);
    tags.emplace_back(entry->Name(), entry->Value());
  }
}

bool CRecordingExporter::DeliverVideo(const BYTE* data, DWORD size, double start, double stop) {
  // Stored before the base decides, so a refused sample updates it too. It serves for comparing
  // addresses; the buffer may be reused later.
  lastVideoData = data;
  const bool accepted = CMediaExporter::DeliverVideo(data, size, start, stop);
  // Logged after the base returns, because the entry carries the outcome; anything logged during
  // the delivery comes before it.
  if (!quietWrites)
    m_log.Add("DeliverVideo " + FormatSample(size, start, stop) + (accepted ? "" : " refused"));
  return accepted;
}

bool CRecordingExporter::DeliverAudio(const BYTE* data, DWORD size, double start, double stop) {
  lastAudioData = data;
  const bool accepted = CMediaExporter::DeliverAudio(data, size, start, stop);
  if (!quietWrites)
    m_log.Add("DeliverAudio " + FormatSample(size, start, stop) + (accepted ? "" : " refused"));
  return accepted;
}

bool CRecordingExporter::CreateOutput() {
  m_log.Add(std::string("CreateOutput ") + GetFileName());
  // Follows the result, so after a failed creation IsOutputCreated answers false.
  m_outputCreated = results.createOutput;
  return results.createOutput;
}

bool CRecordingExporter::OpenOutput() {
  m_log.Add("OpenOutput");
  return results.openOutput;
}

void CRecordingExporter::CloseOutput() {
  m_log.Add("CloseOutput");
  m_outputCreated = false;
}

std::unique_ptr<CVideoExportStream> CRecordingExporter::CreateVideoStream() {
  m_log.Add("CreateVideoStream");
  if (!results.makeVideoStream) return nullptr;
  // The stream keeps references to the results, the quiet flag and the counters: a test can change
  // them after creation, and the stream must not be used once the exporter is gone.
  return std::make_unique<CRecordingStream<CVideoExportStream>>(
      this, "video", m_log, results.video, quietWrites, videoWrites, lateWrites);
}

std::unique_ptr<CAudioExportStream> CRecordingExporter::CreateAudioStream() {
  m_log.Add("CreateAudioStream");
  if (!results.makeAudioStream) return nullptr;
  // Audio has its own results and write count but shares `lateWrites` with video.
  return std::make_unique<CRecordingStream<CAudioExportStream>>(
      this, "audio", m_log, results.audio, quietWrites, audioWrites, lateWrites);
}
