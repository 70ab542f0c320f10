#include "ffmpeg/ffMpeg4Exporter.h"

#include <cstring>

#include "tags/Mp4TagWriter.h"

CffMpeg4Exporter::CffMpeg4Exporter() {
  std::strcpy(m_formatName, "mpeg4");
  m_videoCodec = EB_CODEC_ID_MPEG4;
  m_audioCodec = EB_CODEC_ID_AAC;
}

// Stopped here, while this class's close still writes the tags.
CffMpeg4Exporter::~CffMpeg4Exporter() { Stop(); }

void CffMpeg4Exporter::CloseOutput() {
  CffMpegExporter::CloseOutput();
  if (!WasCompleted()) return;
  CMp4TagWriter writer;
  const EMp4TagResult tagged = writer.WriteTags(m_tags, m_outputPath);
  // The file is the one asked for only with the tags it was asked to carry; a failed tag
  // write leaves it playable, but not complete.
  if (tagged != EMp4TagResult::kWritten && tagged != EMp4TagResult::kNothingToWrite)
    m_completed = false;
}
