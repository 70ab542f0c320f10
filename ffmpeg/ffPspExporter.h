#pragma once
// PSP files: the MPEG-4 exporter with the PSP's muxer.

#include "ffmpeg/ffMpeg4Exporter.h"

class CffPspExporter : public CffMpeg4Exporter {
 public:
  CffPspExporter();
};
