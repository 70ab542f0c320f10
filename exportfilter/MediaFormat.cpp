/*
 * Turns a DirectShow media type into the plain numbers the exporter works with, and patches the
 * frame time back into one. The functions share no state; they read the block that pbFormat points
 * to only after checking its length, and by memcpy because its alignment is not promised. The
 * video and PCM readers fill the caller's structure only once every check has passed, so after a
 * false answer it still holds its former values.
 */
#include "exportfilter/MediaFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exportfilter/PixelFormat.h"

namespace {

struct SubtypeCode {
  const GUID* subtype;
  INT code;
};

// Searched by subtype, so two rows may share a code: the DX7 render-target subtype counts as RGB32
// and I420 as IYUV.
const SubtypeCode kSubtypeCodes[] = {
    {&MEDIASUBTYPE_RGB8, kPixelFormatRGB8},
    {&MEDIASUBTYPE_RGB555, kPixelFormatRGB555},
    {&MEDIASUBTYPE_RGB565, kPixelFormatRGB565},
    {&MEDIASUBTYPE_RGB24, kPixelFormatRGB24},
    {&MEDIASUBTYPE_ARGB32, kPixelFormatARGB32},
    {&MEDIASUBTYPE_RGB32, kPixelFormatRGB32},
    {&MEDIASUBTYPE_RGB32_D3D_DX7_RT, kPixelFormatRGB32},
    {&MEDIASUBTYPE_AYUV, kPixelFormatAYUV},
    {&MEDIASUBTYPE_UYVY, kPixelFormatUYVY},
    {&MEDIASUBTYPE_Y411, kPixelFormatY411},
    {&MEDIASUBTYPE_Y211, kPixelFormatY211},
    {&MEDIASUBTYPE_YUY2, kPixelFormatYUY2},
    {&MEDIASUBTYPE_YVYU, kPixelFormatYVYU},
    {&MEDIASUBTYPE_IF09, kPixelFormatIF09},
    {&MEDIASUBTYPE_YV12, kPixelFormatYV12},
    {&MEDIASUBTYPE_YVU9, kPixelFormatYVU9},
    {&MEDIASUBTYPE_IYUV, kPixelFormatIYUV},
    {&MEDIASUBTYPE_I420, kPixelFormatIYUV},
};

// Copies the record out of the block (which need not be aligned) once it is long enough.
template <typename Record>
bool ReadRecord(const AM_MEDIA_TYPE& mt, Record& record) {
  // A longer block is accepted, since palettes, colour masks or codec data may follow the record.
  if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(Record)) return false;
  std::memcpy(&record, mt.pbFormat, sizeof(Record));
  return true;
}

// A wave format's fields without its extra-size field (the record PCM formats may come as).
constexpr ULONG kWaveFieldBytes = offsetof(WAVEFORMATEX, cbSize);

// Both video records begin alike: the frame time lies at the same place in each.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) ==
              offsetof(VIDEOINFOHEADER2, AvgTimePerFrame));
constexpr ULONG kFrameTimeAt = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);

// The format type decides which length is required: a FORMAT_VideoInfo2 block only as long as a
// VIDEOINFOHEADER is refused, although its frame time could be read.
bool HasVideoRecord(const AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat == nullptr) return false;
  if (mt.formattype == FORMAT_VideoInfo) return mt.cbFormat >= sizeof(VIDEOINFOHEADER);
  if (mt.formattype == FORMAT_VideoInfo2) return mt.cbFormat >= sizeof(VIDEOINFOHEADER2);
  return false;
}

// The wave format's fields, the extra-size field 0 when the block stops before it.
bool ReadWave(const AM_MEDIA_TYPE& mt, WAVEFORMATEX& wave) {
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx) return false;
  if (mt.pbFormat == nullptr || mt.cbFormat < kWaveFieldBytes) return false;
  // Cleared first because a 16-byte PCM block ends before cbSize, which then stays 0. A longer
  // block, such as a 40-byte extensible one, is cut to the structure's size.
  wave = WAVEFORMATEX{};
  std::memcpy(&wave, mt.pbFormat, std::min<ULONG>(mt.cbFormat, sizeof wave));
  return true;
}

}  // namespace

INT PixelFormatFromMediaType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video) return kPixelFormatNone;
  for (const SubtypeCode& entry : kSubtypeCodes)
    if (mt.subtype == *entry.subtype) return entry.code;
  return kPixelFormatNone;
}

double FrameRateFromAvgTimePerFrame(REFERENCE_TIME avgTimePerFrame) {
  if (avgTimePerFrame <= 0) return 0.0;
  // At one unit per frame this is 10^9 + 0.5, still inside 32 bits.
  const auto hundredths =
      static_cast<std::int32_t>(1e9 / static_cast<double>(avgTimePerFrame) + 0.5);
  return hundredths * 0.01;
}

// An unlisted subtype is not a failure here: the answer is still true, with kPixelFormatNone as
// the code, and the caller has to judge it.
bool VideoFormatFromMediaType(const AM_MEDIA_TYPE& mt, VideoFormat& format) {
  BITMAPINFOHEADER bitmap{};
  REFERENCE_TIME avgTimePerFrame = 0;
  DWORD controlFlags = 0;
  double aspectX = 0.0;
  double aspectY = 0.0;
  if (mt.formattype == FORMAT_VideoInfo2) {
    VIDEOINFOHEADER2 info;
    if (!ReadRecord(mt, info)) return false;
    bitmap = info.bmiHeader;
    avgTimePerFrame = info.AvgTimePerFrame;
    aspectX = info.dwPictAspectRatioX;
    aspectY = info.dwPictAspectRatioY;
    controlFlags = info.dwControlFlags;
  } else if (mt.formattype == FORMAT_VideoInfo) {
    VIDEOINFOHEADER info;
    if (!ReadRecord(mt, info)) return false;
    bitmap = info.bmiHeader;
    avgTimePerFrame = info.AvgTimePerFrame;
    // This record has no aspect fields, so pixels count as square: 720 by 576 gives 1.25. The
    // height is widened before its sign is dropped, because the lowest 32-bit value has no
    // positive counterpart.
    aspectX = bitmap.biWidth;
    aspectY = std::llabs(static_cast<long long>(bitmap.biHeight));
  } else {
    return false;
  }

  // The exporter takes 16-bit sizes; a size that does not fit would reach it cut.
  const long long height = std::llabs(static_cast<long long>(bitmap.biHeight));
  if (bitmap.biWidth < 0 || bitmap.biWidth > 0xFFFF || height > 0xFFFF) return false;
  if (avgTimePerFrame <= 0) return false;

  format.pixelFormat = PixelFormatFromMediaType(mt);
  // The sign of the height gives the row order for RGB only: -480 is top-down, 480 bottom-up.
  // Other formats count as top-down whatever the sign.
  format.topDown = IsRGBPixelFormat(format.pixelFormat) ? bitmap.biHeight < 0 : true;
  format.frameRate = FrameRateFromAvgTimePerFrame(avgTimePerFrame);
  format.exactRate = ExactFrameRateFromAvgTimePerFrame(avgTimePerFrame);
  // After a VIDEOINFOHEADER the flags are still 0, so the colour stays unknown.
  format.colour = IsRGBPixelFormat(format.pixelFormat) ? VideoColour{}
                                                       : VideoColourFromControlFlags(controlFlags);
  // A zero denominator gives no ratio rather than an infinite one.
  format.aspectRatio = aspectY != 0.0 ? aspectX / aspectY : 0.0;
  format.width = static_cast<WORD>(bitmap.biWidth);
  format.height = static_cast<WORD>(height);
  return true;
}

REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt) {
  if (!HasVideoRecord(mt)) return 0;
  REFERENCE_TIME t = 0;
  std::memcpy(&t, mt.pbFormat + kFrameTimeAt, sizeof t);
  return t;
}

// Writes into the type's own format block and leaves every other field as it was.
bool SetAvgTimePerFrame(AM_MEDIA_TYPE& mt, REFERENCE_TIME avgTimePerFrame) {
  if (!HasVideoRecord(mt)) return false;
  std::memcpy(mt.pbFormat + kFrameTimeAt, &avgTimePerFrame, sizeof avgTimePerFrame);
  return true;
}

bool AudioFormatFromMediaType(const AM_MEDIA_TYPE& mt, AudioFormat& format) {
  WAVEFORMATEX wave;
  if (!ReadWave(mt, wave) || wave.wFormatTag != WAVE_FORMAT_PCM) return false;
  format.sampleRate = static_cast<INT>(wave.nSamplesPerSec);
  format.channels = wave.nChannels;
  format.bitsPerSample = wave.wBitsPerSample;
  return true;
}

// False does not mean PCM: a type that is no readable wave format gives false as well.
bool IsOtherWaveEncoding(const AM_MEDIA_TYPE& mt) {
  WAVEFORMATEX wave;
  return ReadWave(mt, wave) && wave.wFormatTag != WAVE_FORMAT_PCM;
}
