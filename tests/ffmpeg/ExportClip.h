#pragma once
// A short export through an FFmpeg exporter, and the readers that check the result.

#include <string>

#include "support/Probe.h"
#include "support/RunCommand.h"

class CffMpegExporter;

// 320 x 240 I420 at 29.97 and 48 kHz stereo, with a title and an artist; fails the test
// (fatally) when the exporter refuses a step.
void ExportClip(CffMpegExporter& e, const std::string& path, int frames, double seconds);
