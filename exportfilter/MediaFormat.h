#pragma once
// What the input pins read out of a DirectShow media type: the video and audio formats as
// the exporter takes them. Every read is checked against the format block's length.

#include "dshow/MediaType.h"
#include "exportfilter/FrameRate.h"
#include "exportfilter/VideoColour.h"
#include "win32/WinTypes.h"

struct VideoFormat {
  WORD width = 0;
  WORD height = 0;
  bool topDown = true;
  double frameRate = 0.0;    // frames per second, in hundredths
  ExactFrameRate exactRate;  // what the frame time stands for
  VideoColour colour;        // what a YUV picture's numbers mean, as the format says
  INT pixelFormat = 0;       // pixel format code
  double aspectRatio = 0.0;  // picture width / height
};

struct AudioFormat {
  INT sampleRate = 0;  // Hz
  WORD channels = 0;
  WORD bitsPerSample = 0;
};

// 0 unless the major type is video; otherwise the code of the subtype, or 0.
INT PixelFormatFromMediaType(const AM_MEDIA_TYPE& mt);

// 100-ns units per frame to frames per second, rounded to hundredths; 0.0 for t <= 0.
double FrameRateFromAvgTimePerFrame(REFERENCE_TIME avgTimePerFrame);

// From a FORMAT_VideoInfo or FORMAT_VideoInfo2 type. False when the format type is
// another, the block is shorter than its record, the frame size does not fit 16 bits,
// or the frame time is not positive.
bool VideoFormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat& format);

// The frame time of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type; 0 when it has none.
REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt);
// Sets the frame time of such a type; false when it is not one.
bool SetAvgTimePerFrame(AM_MEDIA_TYPE& mt, REFERENCE_TIME avgTimePerFrame);

// From a FORMAT_WaveFormatEx type of integer PCM (format tag 1). False for anything else,
// or a block shorter than the 16 bytes of its fields (PCM needs no extra-size field).
bool AudioFormatFromMediaType(const AM_MEDIA_TYPE& mt, AudioFormat& format);
// Whether the type is a wave format of another encoding than integer PCM (float,
// extensible, compressed): its samples are no PCM bytes.
bool IsOtherWaveEncoding(const AM_MEDIA_TYPE& mt);
