/*
 * Carries an export from the choice of a muxer to the finished file. CreateOutput makes the
 * context that the streams are built on, OpenOutput opens the file and writes the header,
 * deliveries go through a gate and the pacing to their stream, FlushStreams empties the encoders,
 * and CloseOutput writes the trailer and frees the context. m_fileOpen is set only while the file
 * is open, and tells the last two steps whether there is anything to finish. Failures are recorded
 * through Fail, and m_completed becomes true only if none was.
 */
#include "ffmpeg/ffMpegExporter.h"

#include <cstdio>

#include "BasicUtils/Folders.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpegAudioStream.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegErrors.h"
#include "ffmpeg/ffMpegVideoStream.h"

CffMpegExporter::CffMpegExporter() {
  m_videoBitRate = 1000000;
  m_audioBitRate = 96000;
}

// By now a derived class's part is gone, so virtual calls made during this Stop reach this class's
// versions, not the derived overrides.
CffMpegExporter::~CffMpegExporter() { Stop(); }

bool CffMpegExporter::IsVideoFormatSupported(WORD width, WORD height, bool topDown,
                                             double frameRate, INT pixelFormat,
                                             double aspectRatio) {
  // The frame rate must not be zero because the codec's time base may be computed by dividing by
  // it.
  return topDown && width != 0 && height != 0 && frameRate != 0.0 &&
         (pixelFormat == kPixelFormatIYUV || pixelFormat == kPixelFormatIYUVNoSubtype) &&
         aspectRatio != 0.0;
}

bool CffMpegExporter::IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bitsPerSample) {
  // The encoder is handed the bytes as 16-bit samples, so no other sample size can pass.
  if ((channels != 1 && channels != 2) || bitsPerSample != 16) return false;
  for (INT rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000})
    if (sampleRate == rate) return true;
  return false;
}

bool CffMpegExporter::Start() {
  CCriticalSectionLock lock(m_lock, true);
  if (!CMediaExporter::Start()) return false;
  // The base class has to start first: the pacing is told which streams exist, and the gate opens
  // last, when both are ready for deliveries.
  m_pacing.Start(m_videoStream != nullptr, m_audioStream != nullptr);
  m_deliveries.Open();
  return true;
}

void CffMpegExporter::Stop() {
  CCriticalSectionLock lock(m_lock, true);
  // The pacing and the gate are shut before the base class stops, so that deliveries are turned
  // away before the export is wound up.
  m_pacing.Stop();
  m_deliveries.Close();
  CMediaExporter::Stop();
}

namespace {

bool Deliver(CExportStream* stream, CffMpegPacing& pacing, CffMpegPacing::EStream which,
             const BYTE* data, DWORD size, double start, double stop) {
  // The pacing is asked with the start time before the encoding and told the stop time only after
  // a success, so a failed delivery does not count as progress.
  if (!stream || !pacing.Enter(which, start)) return false;
  const bool delivered = stream->Deliver(data, size, start, stop);
  if (delivered) pacing.Reached(which, stop);
  return delivered;
}

}  // namespace

bool CffMpegExporter::DeliverVideo(const BYTE* data, DWORD size, double start, double stop) {
  // A delivery holds this pass until it returns, and does not take m_lock, which Start and Stop
  // hold throughout.
  CDeliveryGate::StPass pass(m_deliveries);
  return pass &&
         Deliver(m_videoStream.get(), m_pacing, CffMpegPacing::kVideo, data, size, start, stop);
}

bool CffMpegExporter::DeliverAudio(const BYTE* data, DWORD size, double start, double stop) {
  CDeliveryGate::StPass pass(m_deliveries);
  return pass &&
         Deliver(m_audioStream.get(), m_pacing, CffMpegPacing::kAudio, data, size, start, stop);
}

bool CffMpegExporter::EndVideo() {
  // The pacing hears first that no more video will come, before the base class ends the stream.
  m_pacing.End(CffMpegPacing::kVideo);
  return CMediaExporter::EndVideo();
}

bool CffMpegExporter::EndAudio() {
  m_pacing.End(CffMpegPacing::kAudio);
  return CMediaExporter::EndAudio();
}

void CffMpegExporter::SetTags(const CLookupList& tags) {
  // m_tags is not cleared first, so tags set earlier under other names remain.
  for (LONG i = 0; i < tags.Count(); ++i) {
    const CLookupEntry* entry = tags.Item(i);
    m_tags.Set(entry->Name(), entry->Value());
  }
}

bool CffMpegExporter::CreateOutput() {
  m_completed = false;
  ffForgetMessages();
  EBOutputFormat* format = ff_guess_format(m_formatName, m_outputPath, nullptr);
  if (!format) {
    // A null format has two causes: the bridge is not usable, which ffBridgeProblem explains, or
    // it is bound but knows no such muxer, in which case that text is empty.
    std::string problem = ffBridgeProblem();
    if (problem.empty())
      problem = "the encoder library has no \"" + std::string(m_formatName) + "\" muxer for \"" +
                std::string(m_outputPath) + "\"";
    Fail(CLASS_E_CLASSNOTAVAILABLE, std::move(problem));
    return false;
  }
  m_context = ff_av_alloc_format_context();
  if (!m_context) {
    Fail(E_OUTOFMEMORY, "out of memory for the output");
    return false;
  }
  m_context->oformat = format;
  std::snprintf(m_context->filename, sizeof m_context->filename, "%s", m_outputPath);
  m_context->preload = 500000;
  m_context->max_delay = 700000;
  m_context->loop_output = -1;
  return true;
}

bool CffMpegExporter::OpenOutput() {
  ff_av_set_parameters(m_context, nullptr);
  const int32_t opened = ff_url_fopen(&m_context->pb, m_context->filename, EB_URL_WRONLY);
  m_fileOpen = opened >= 0;
  if (!m_fileOpen) {
    // A known cause such as a full disk brings its own sentence; any other error is reported with
    // the file's name.
    if (const auto cause = ffFileFailure(opened))
      Fail(*cause);
    else
      Fail(HResultFromffError(opened), "the output file \"" + std::string(m_context->filename) +
                                           "\" cannot be made: " + ffErrorText(opened));
    return false;
  }
  // A muxer that refuses the streams (the "psp" one wants one video and one audio stream)
  // leaves no file that could pass for a result.
  if (const int32_t header = ff_av_write_header(m_context); header < 0) {
    // A write that failed is said as such; anything else is the muxer's refusal.
    Fail(HResultFromffError(header), ffFileFailure(header) ? ffErrorText(header)
                                                           : "the \"" + std::string(m_formatName) +
                                                                 "\" muxer refused the streams (" +
                                                                 ffRefusalText(header) + ")");
    // The file is closed before the deletion, since Windows does not normally delete an open file.
    // Clearing m_fileOpen keeps CloseOutput from writing a trailer after a failed header; the
    // context stays for CloseOutput to free.
    ff_url_fclose(m_context->pb);
    m_context->pb = nullptr;
    m_fileOpen = false;
    DeleteFile(m_context->filename);
    return false;
  }
  return true;
}

void CffMpegExporter::FlushStreams() {
  if (!m_fileOpen) return;
  // The cast goes sideways, from the export stream to the FFmpeg stream that the same object also
  // is. It yields null for a missing stream, which is then skipped.
  for (CExportStream* stream : {static_cast<CExportStream*>(m_videoStream.get()),
                                static_cast<CExportStream*>(m_audioStream.get())}) {
    // A stream that cannot flush has recorded why; the file then lacks its end.
    if (auto* ff = dynamic_cast<CffMpegStream*>(stream)) ff->Flush();
  }
}

void CffMpegExporter::CloseOutput() {
  if (m_fileOpen) {
    // The trailer (the movie atom, for MP4) and the last buffered bytes are where a full disk
    // shows; a file without them plays nowhere.
    const int32_t trailer = [this] {
      // Both streams were given this same lock for the muxer, so the trailer cannot mix with a
      // packet written under it.
      std::lock_guard<std::mutex> hold(m_muxerLock);
      return ff_av_write_trailer(m_context);
    }();
    // The file is closed even when the trailer failed. The trailer's error is then the one
    // reported, as the earlier of the two.
    const int32_t closed = ff_url_fclose(m_context->pb);
    m_context->pb = nullptr;
    m_fileOpen = false;
    if (trailer < 0)
      Fail(HResultFromffError(trailer), ffErrorText(trailer));
    else if (closed < 0)
      Fail(HResultFromffError(closed), ffErrorText(closed));
    // A failure recorded earlier, for instance by a flush, also leaves the export incomplete,
    // however well the file closed.
    m_completed = trailer >= 0 && closed >= 0 && SUCCEEDED(GetFailure());
  }
  // Runs with or without an open file, but needs the context from CreateOutput. Each codec context
  // goes before the stream that points to it, and the format context last.
  for (uint32_t i = 0; i < m_context->nb_streams && i < EB_MAX_STREAMS; ++i) {
    if (!m_context->streams[i]) continue;
    ff_av_freep(&m_context->streams[i]->codec);
    ff_av_freep(&m_context->streams[i]);
  }
  ff_av_free(m_context);
  m_context = nullptr;
}

std::unique_ptr<CVideoExportStream> CffMpegExporter::CreateVideoStream() {
  // The stream receives the context as it is now, so it must be created after CreateOutput and
  // must not use it after CloseOutput. The sound stream is bound in the same way.
  return std::make_unique<CffMpegVideoStream>(this, m_context, m_videoCodec, m_muxerLock);
}

std::unique_ptr<CAudioExportStream> CffMpegExporter::CreateAudioStream() {
  return std::make_unique<CffMpegAudioStream>(this, m_context, m_audioCodec, m_muxerLock);
}
