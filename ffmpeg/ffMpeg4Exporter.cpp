#include "ffmpeg/ffMpeg4Exporter.h"

#include <cstring>
#include <optional>
#include <string>

#include "BasicUtils/Folders.h"
#include "exportfilter/FileFailure.h"
#include "tags/Mp4TagWriter.h"

CffMpeg4Exporter::CffMpeg4Exporter() {
  std::strcpy(m_formatName, "mpeg4");
  m_videoCodec = EB_CODEC_ID_MPEG4;
  m_audioCodec = EB_CODEC_ID_AAC;
}

namespace {
std::string DescribeTagFailure(EMp4TagResult result) {
  switch (result) {
    case EMp4TagResult::kNoMemory:
      return "out of memory for the tags";
    case EMp4TagResult::kCannotOpen:
    case EMp4TagResult::kReadFailed:
      return "the finished file could not be read back to write its tags";
    case EMp4TagResult::kWriteFailed:
      return FileFailureText(EFileFailure::kTagsNotWritten);
    case EMp4TagResult::kTooLarge:
      return "the tags do not fit the file";
    case EMp4TagResult::kFragmented:
      return "the finished file is made of fragments, which its tags would cut off";
    default:
      return "the finished file is not one its tags can be written into";
  }
}
}  // namespace

// Stopped here, while this class's close still writes the tags.
CffMpeg4Exporter::~CffMpeg4Exporter() { Stop(); }

bool CffMpeg4Exporter::CreateOutput() {
  if (!CffMpegExporter::CreateOutput()) return false;
  if (m_movieFirst) m_context->flags |= EB_FMT_FLAG_MOVIE_FIRST;
  return true;
}

void CffMpeg4Exporter::CloseOutput() {
  CffMpegExporter::CloseOutput();
  if (!WasCompleted()) return;
  // The file is the export's own, not yet anyone's: its movie atom may go before the media,
  // moving the media, which a failure part-way leaves broken.
  CMp4TagWriter writer;
  int error = 0;
  const EMp4TagResult tagged = writer.WriteTags(
      m_tags, m_outputPath,
      m_movieFirst ? EMp4TagPlacement::kHeaderFirst : EMp4TagPlacement::kKeepInPlace, &error);
  // The file is the one asked for only with the tags it was asked to carry; a failed tag
  // write leaves no file, and says why as every other write does (a full disk).
  if (tagged != EMp4TagResult::kWritten && tagged != EMp4TagResult::kNothingToWrite) {
    m_completed = false;
    if (const std::optional<EFileFailure> cause = FileFailureFromErrno(error))
      Fail(*cause);
    else
      Fail(tagged == EMp4TagResult::kWriteFailed ? HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) : E_FAIL,
           DescribeTagFailure(tagged));
    DeleteFile(m_outputPath);
  }
}
