#pragma once
// MPEG-4 files: MPEG-4 Part 2 video and AAC audio in the "mpeg4" family's muxer, with the
// application's tags written into the finished file, the movie atom before the media.

#include "ffmpeg/ffMpegExporter.h"

class CffMpeg4Exporter : public CffMpegExporter {
 public:
  CffMpeg4Exporter();
  ~CffMpeg4Exporter() override;

 protected:
  bool CreateOutput() override;
  void CloseOutput() override;

  // The movie atom goes before the media, and stays there when the tags go in; false keeps
  // the muxer's layout (the PSP's own files have the movie atom last).
  bool m_movieFirst = true;
};
