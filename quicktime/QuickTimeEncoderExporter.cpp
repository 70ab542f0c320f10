#include "quicktime/QuickTimeEncoderExporter.h"

#include "qtml/QTCodecTable.h"

#include <sys/stat.h>

#include <new>

#include "BasicUtils/LookupList.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeEncoderAudioStream.h"
#include "quicktime/QuickTimeEncoderVideoStream.h"
#include "quicktime/QuickTimeErrors.h"
#include "tags/MovieTagWriter.h"
#include "win32/Files.h"
#include "win32/WinError.h"

namespace {

// A sound description holds its rate as unsigned 16.16.
constexpr INT kMaxSoundRate = 65535;
constexpr OSType kCreator = QTFourCC("KDWQ");
// The rates an AAC stream can signal (its sampling frequency index).
constexpr INT kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                             22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

CQuickTimeEncoderExporter::CQuickTimeEncoderExporter() = default;

// Stopped here, while this class's steps still exist.
CQuickTimeEncoderExporter::~CQuickTimeEncoderExporter() { Stop(); }

bool CQuickTimeEncoderExporter::IsVideoFormatSupported(WORD, WORD, bool, double, INT pixelFormat,
                                                       double) {
  if (pixelFormat >= kPixelFormatRGB555 && pixelFormat <= kPixelFormatRGB32) return true;
  const SQTCodec* codec = QTFindCodec(m_videoCodec);
  return IsPlanar420PixelFormat(pixelFormat) && codec != nullptr && codec->planar;
}

bool CQuickTimeEncoderExporter::IsAudioFormatSupported(INT sampleRate, WORD, WORD) {
  // This limit applies before the AAC table, so 88200 and 96000 are refused although the table
  // lists them.
  if (sampleRate <= 0 || sampleRate > kMaxSoundRate) return false;
  if (m_audioCompression != kMPEG4AudioFormat) return true;
  // AAC needs an exact match: 44100 passes, 44000 does not.
  for (INT rate : kAacRates)
    if (rate == sampleRate) return true;
  return false;
}

void CQuickTimeEncoderExporter::SetTags(const CLookupList& tags) {
  CCriticalSectionLock lock(m_lock, true);
  // Tags go straight into the open movie, so they have to be set after CreateOutput and before
  // CloseOutput saves it.
  if (m_movie == nullptr) return;
  CMovieTagWriter writer;
  writer.WriteTags(tags, m_movie);
}

void CQuickTimeEncoderExporter::SetSettings(const BYTE* data, DWORD size) {
  m_settings.Set(data, size);
}

void CQuickTimeEncoderExporter::GetSettings(BYTE* buffer, DWORD* size) {
  m_settings.Get(buffer, size);
}

CQuickTimeEncoderVideoStream* CQuickTimeEncoderExporter::VideoStream() const {
  // The cast holds because CreateVideoStream makes no other type; without a video stream the
  // result is null.
  return static_cast<CQuickTimeEncoderVideoStream*>(m_videoStream.get());
}

CQuickTimeEncoderAudioStream* CQuickTimeEncoderExporter::AudioStream() const {
  return static_cast<CQuickTimeEncoderAudioStream*>(m_audioStream.get());
}

void CQuickTimeEncoderExporter::ApplyVideoFormat() {
  CCriticalSectionLock lock(m_lock, true);
  CMediaExporter::ApplyVideoFormat();
  CQuickTimeEncoderVideoStream* video = VideoStream();
  if (video == nullptr) return;
  video->Writer().SetCodec(m_videoCodec);
  video->SetKeyFrameRate(m_keyFrameRate);
  m_settings.With(
      [video](const BYTE* data, DWORD size) { video->SetCompressionSettings(data, size); });
  video->SetCodecQuality(CodecQualityFromPercent(m_quality));
}

void CQuickTimeEncoderExporter::ApplyAudioFormat() {
  CCriticalSectionLock lock(m_lock, true);
  CMediaExporter::ApplyAudioFormat();
  CQuickTimeEncoderAudioStream* audio = AudioStream();
  if (audio == nullptr) return;
  // Both values must arrive before the stream's Create, which reads them when it opens the
  // converter.
  audio->Writer().SetCodec(m_audioCompression);
  audio->SetOption(m_audioOption);
}

bool CQuickTimeEncoderExporter::CreateOutput() {
  m_fileCreated = false;
  HRESULT hr = S_OK;
  if (const std::string problem = OutputPathProblem(m_outputPath, hr); !problem.empty()) {
    Fail(hr, problem);
    return false;
  }
  // The movie file replaces what is there: only ever a file, never a device, pipe or folder.
  if (struct stat st{}; ::stat(m_outputPath, &st) == 0 && !S_ISREG(st.st_mode)) {
    Fail(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS),
         "the output path names something other than a file, which is left alone");
    return false;
  }
  FSSpec spec{};
  MakeOutputSpec(m_outputPath, spec);
  // The data fork holds the movie: an existing file is replaced, no resource fork is made, and
  // the movie atom goes before the media, so that the movie plays while it loads.
  const OSErr err =
      CreateMovieFile(&spec, kCreator, smSystemScript,
                      createMovieFileDeleteCurFile | createMovieFileDontCreateResFile |
                          createMovieFileMovieAtomFirst,
                      &m_fileRef, &m_movie);
  if (err != noErr) {
    m_movie = nullptr;
    m_fileRef = 0;
    return FailExport(*this, err, "the movie file could not be created");
  }
  m_fileCreated = true;
  return true;
}

bool CQuickTimeEncoderExporter::CreateStreams() {
  if (CMediaExporter::CreateStreams()) return true;
  // A stream that failed has said why; this is for the case where none was made.
  Fail(E_FAIL, m_videoStream || m_audioStream ? "the movie's tracks could not be set up"
                                              : "neither pictures nor sound are connected");
  return false;
}

std::unique_ptr<CVideoExportStream> CQuickTimeEncoderExporter::CreateVideoStream() {
  // Running out of memory gives a null stream here instead of an exception.
  return std::unique_ptr<CVideoExportStream>(new (std::nothrow)
                                                 CQuickTimeEncoderVideoStream(this, m_movie));
}

std::unique_ptr<CAudioExportStream> CQuickTimeEncoderExporter::CreateAudioStream() {
  return std::unique_ptr<CAudioExportStream>(new (std::nothrow)
                                                 CQuickTimeEncoderAudioStream(this, m_movie));
}

void CQuickTimeEncoderExporter::CloseOutput() {
  // A movie of tracks without a sample is no movie a player takes.
  if (SUCCEEDED(GetFailure()) && GetMovieDuration(m_movie) <= 0)
    Fail(E_FAIL, "neither pictures nor sound arrived to be written");
  if (SUCCEEDED(GetFailure())) {
    std::int16_t resourceId = movieInDataForkResID;
    if (const OSErr err = AddMovieResource(m_movie, m_fileRef, &resourceId, nullptr); err != noErr)
      FailExport(*this, err, "the movie could not be saved");
  }
  if (m_fileRef != 0)
    if (const OSErr err = CloseMovieFile(m_fileRef); err != noErr)
      FailExport(*this, err, "the movie file could not be closed");
  m_fileRef = 0;
  if (m_movie != nullptr) DisposeMovie(m_movie);
  m_movie = nullptr;
  // A broken or short movie is not kept.
  if (m_fileCreated && FAILED(GetFailure())) DeleteFileA(m_outputPath);
  m_fileCreated = false;
}
