#pragma once
// What the FFmpeg exporter's encoders are given, from what the stream carries. One place,
// read by the exporter's streams and by the bridge's own tests, which open the encoders as
// the exporter does. No bridge call is made here: each caller reaches the bridge its own
// way (the exporter binds it at run time, the bridge's tests link it).

#include <cstdint>

#include "encbridge/encbridge.h"

struct VideoCodecParameters {
  int32_t codecId = EB_CODEC_ID_MPEG4;
  int32_t bitRate = 0;  // bits per second
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 0.0;        // frames per second, rounded as the formats report it
  EBRational exactFrameRate{};   // frames per this many seconds; 0/0 when unknown
  EBRational pixelAspect{1, 1};  // a pixel's width / height
  bool globalHeader = false;     // the container keeps the codec's headers out of band
};

struct AudioCodecParameters {
  int32_t codecId = EB_CODEC_ID_AAC;
  int32_t bitRate = 0;  // bits per second
  int32_t sampleRate = 0;
  int32_t channels = 0;
};

// Whether the output format named so keeps the codec's headers out of band.
bool ffNeedsGlobalHeader(const char* formatName);

// Every field the exporter sets on a video or an audio codec context before the open.
void ffConfigureVideoCodec(EBCodecContext* c, const VideoCodecParameters& p);
void ffConfigureAudioCodec(EBCodecContext* c, const AudioCodecParameters& p);
