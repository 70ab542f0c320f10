#pragma once
// The levels of H.264 and of MPEG-4 Part 2's Simple profile: the largest picture, picture rate,
// bit rate and decoder buffer each takes; the lowest level a stream needs; and the rate limits
// a rate-controlled encoder works under, held within that level.

#include <cstdint>

namespace qtml {

struct SVideoLevel {
  int code;                     // as the stream signals it: 31 for H.264's 3.1, 4 for L4a
  std::int32_t frameBlocks;     // macroblocks of the largest picture
  std::int64_t blockRate;       // macroblocks per second
  std::int64_t bitRate;         // bits per second (H.264: Baseline and Main)
  std::int64_t bufferBits;      // H.264's coded picture buffer, MPEG-4's video buffer
  std::int32_t sideBlocks = 0;  // H.264: the longest side, in macroblocks; 0: any
};

// What a stream carries: its picture, its rate and the rate limits it is encoded under.
struct SVideoStreamShape {
  int width = 0;
  int height = 0;
  double rate = 0;              // frames per second
  std::int64_t bitRate = 0;     // bits per second
  std::int64_t bufferBits = 0;  // 0: not limited
};

// The lowest level that takes the stream. H.264: null when none does; High profile's bit
// rates and buffers are 5/4 of the others'. MPEG-4: past the profile's largest level none
// holds, and the largest is the nearest (the devices keep their pictures within it).
const SVideoLevel* LowestH264Level(const SVideoStreamShape& s, bool highProfile);
const SVideoLevel* FindH264Level(int code);
const SVideoLevel* LowestMpeg4SimpleLevel(const SVideoStreamShape& s);
// The factor of a level's bit rate and buffer for a profile.
double H264LevelFactor(bool highProfile);

// The rate limits of a stream aimed at `preset` bits per second: at most one and a half times
// the preset, and a buffer that keeps any one second within twice the preset, both within
// `maxRate` (the level's or the device's, which the preset does not pass) and `maxBuffer`;
// 0: no such limit.
struct SRateLimits {
  std::int64_t maxRate = 0;  // bits per second
  std::int64_t bufferBits = 0;
};
SRateLimits RateLimitsFor(std::int64_t preset, std::int64_t maxRate, std::int64_t maxBuffer);

}  // namespace qtml
