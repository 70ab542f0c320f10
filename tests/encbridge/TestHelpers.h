#pragma once

#include "encbridge/encbridge_exports.h"
#include "ffmpeg/ffMpegCodecSettings.h"
#include "support/Probe.h"
#include "support/RunCommand.h"
#include "support/TempFolder.h"

namespace encbridge_test {

// A codec context set up by the exporter's own settings: MPEG-4 at 1 Mbit/s with square
// pixels, AAC at 96 kbit/s.
void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader);
void ConfigureAudio(EBCodecContext* c, int rate, int channels);

}  // namespace encbridge_test
