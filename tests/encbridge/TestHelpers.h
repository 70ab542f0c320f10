#pragma once

#include <map>
#include <string>

#include "encbridge/encbridge_exports.h"
#include "ffmpeg/ffMpegCodecSettings.h"
#include "support/TempFolder.h"

namespace encbridge_test {

// Runs a command and gives its standard output; exit status through *status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// The first stream of one type ("v" or "a") as ffprobe reads it: key=value pairs.
std::map<std::string, std::string> ProbeStream(const std::string& file, const char* type);

// A codec context set up by the exporter's own settings: MPEG-4 at 1 Mbit/s with square
// pixels, AAC at 96 kbit/s.
void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader);
void ConfigureAudio(EBCodecContext* c, int rate, int channels);

}  // namespace encbridge_test
