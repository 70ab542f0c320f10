#pragma once
// What an export writes, decided from the component's profile and what its sources answer:
// the codec, the picture size, rate, bit rates, profile and level; the sound format, rate and
// channels. Decisions only; nothing here encodes.

#include "ExportProfile.h"

#include <cstdint>

namespace qtml {

// Frames per second as num / den.
struct SFrameRate {
  std::int32_t num = 0;
  std::int32_t den = 1;
  double Value() const { return den ? double(num) / den : 0.0; }
  bool operator==(const SFrameRate&) const = default;
};

// A rate as a fraction. Within 0.01 of 15000/1001, 24000/1001, 30000/1001 or 60000/1001 it is that
// fraction exactly (sources hand rates over rounded, as 16.16 or in hundredths), within
// 0.01 of a whole number that number; {0, 1} for a rate that is not positive.
SFrameRate FrameRateFromDouble(double fps);
// A rate at most `maxRate`: divided by a whole number when that keeps it near the cap
// (60 to 30, 50 to 25), else the cap itself.
SFrameRate ReduceFrameRate(SFrameRate rate, double maxRate);

// The largest picture is a side of this many pixels; larger ones are refused.
constexpr std::uint16_t kMaxPictureSide = 16384;

struct SVideoRequest {
  std::uint16_t width = 0;  // the pictures the source hands out
  std::uint16_t height = 0;
  double rate = 0;           // frames per second
  CodecType codec = 0;       // asked for by the settings; 0: the component's own
  bool deviceRate = true;    // no bit rate asked for: the device's own
  std::int64_t bitRate = 0;  // bits per second, when not deviceRate; 0: no limit
  CodecQ quality = codecNormalQuality;
  std::int32_t keyFrameRate = 0;  // frames; 0: the component's own
};

struct SVideoPlan {
  CodecType codec = 0;
  EVideoProfile profile = EVideoProfile::encoderDefault;
  int level = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  SFrameRate rate;
  std::int32_t bitRate = 0;  // bits per second; 0: by quality
  // The rate control's limits, within the device's cap and the level: 0 without a bit rate.
  std::int32_t maxBitRate = 0;  // bits per second
  std::int32_t bufferBits = 0;
  CodecQ quality = codecNormalQuality;
  std::int32_t keyInterval = 0;  // frames between key frames
};

// noCodecErr for a codec type standard compression does not know, codecSizeErr for a
// picture with no pixels or with a side above kMaxPictureSide, paramErr for a rate that is
// not positive.
OSErr PlanVideo(const SExportProfile& profile, const SVideoRequest& request, SVideoPlan& plan);

struct SSoundRequest {
  std::int32_t rate = 0;  // the source's, Hz
  std::int16_t channels = 0;
  OSType format = 0;              // the settings': 0 for the component's own
  std::int32_t settingsRate = 0;  // Hz; 0: the source's
  std::int16_t settingsChannels = 0;
  std::int16_t settingsSampleSize = 0;
  std::int32_t bitRate = 0;  // bits per second; 0: the component's own
};

struct SSoundPlan {
  OSType format = 0;  // 'mp4a', 'twos', 'sowt', 'raw ', 'ulaw', 'alaw' or 'ima4'
  std::int32_t rate = 0;
  std::int16_t channels = 0;
  std::int16_t sampleSize = 16;  // bits, for PCM
  std::int32_t bitRate = 0;      // for AAC
};

constexpr std::int32_t kMaxSoundRate = 192000;
constexpr std::int16_t kMaxSoundChannels = 8;

// badFormat for a format the component does not write or a source it cannot take.
OSErr PlanSound(const SExportProfile& profile, const SSoundRequest& request, SSoundPlan& plan);

}  // namespace qtml
