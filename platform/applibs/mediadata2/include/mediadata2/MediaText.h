#pragma once
// A media file's facts as a person reads them, for the list, the panels and the properties.

#include <cstdint>
#include <string>

#include "graphengine2/MediaDescription.h"

std::string FileSizeText(std::int64_t bytes);         // "12.3 MB"
std::string BitRateText(std::int64_t bitsPerSecond);  // "768 kbit/s"; empty for 0
// "Video: H.264 / AVC / ... (h264), 640x480, 29.97 fps, 1000 kbit/s"; brief: "H.264, 640x480,
// 29.97 fps, 1000 kbit/s" (the codec's first name, no kind).
std::string StreamText(const SStreamDescription& stream, bool brief = false);
// The kind of file, as a person names it: an ISO file by its brand ("MPEG-4 (MP4)", "QuickTime
// movie", "3GPP"), where the demuxer's name is one for the whole family ("QuickTime / MOV").
std::string FormatText(const SMediaDescription& description);
// Every fact, a line each.
std::string DescriptionText(const SMediaDescription& description);
