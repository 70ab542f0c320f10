#pragma once
// MPEG-4 files: MPEG-4 Part 2 video and AAC audio in the "mpeg4" family's muxer, with the
// application's tags written into the finished file.

#include "ffmpeg/ffMpegExporter.h"

class CffMpeg4Exporter : public CffMpegExporter {
 public:
  CffMpeg4Exporter();
  ~CffMpeg4Exporter() override;

 protected:
  void CloseOutput() override;
};
