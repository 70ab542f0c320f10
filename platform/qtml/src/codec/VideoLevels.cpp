#include "VideoLevels.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qtml {
namespace {

// H.264's Table A-1 (1b left out: it is signalled differently by profile). The longest side
// is sqrt(8 x the largest picture) macroblocks.
// clang-format off
constexpr SVideoLevel kH264Levels[] = {
    {10, 99,     1485,     64000,     175000,    28},
    {11, 396,    3000,     192000,    500000,    56},
    {12, 396,    6000,     384000,    1000000,   56},
    {13, 396,    11880,    768000,    2000000,   56},
    {20, 396,    11880,    2000000,   2000000,   56},
    {21, 792,    19800,    4000000,   4000000,   79},
    {22, 1620,   20250,    4000000,   4000000,   113},
    {30, 1620,   40500,    10000000,  10000000,  113},
    {31, 3600,   108000,   14000000,  14000000,  169},
    {32, 5120,   216000,   20000000,  20000000,  202},
    {40, 8192,   245760,   20000000,  25000000,  256},
    {41, 8192,   245760,   50000000,  62500000,  256},
    {42, 8704,   522240,   50000000,  62500000,  263},
    {50, 22080,  589824,   135000000, 135000000, 420},
    {51, 36864,  983040,   240000000, 240000000, 543},
    {52, 36864,  2073600,  240000000, 240000000, 543},
    {60, 139264, 4177920,  240000000, 240000000, 1055},
    {61, 139264, 8355840,  480000000, 480000000, 1055},
    {62, 139264, 16711680, 800000000, 800000000, 1055},
};

// MPEG-4 Part 2's Simple profile, levels 1 to 6 (4 is 4a); buffers in units of 16384 bits.
constexpr SVideoLevel kMpeg4SimpleLevels[] = {
    {1, 99,   1485,   64000,    10 * 16384},
    {2, 396,  5940,   128000,   40 * 16384},
    {3, 396,  11880,  384000,   40 * 16384},
    {4, 1200, 36000,  4000000,  80 * 16384},
    {5, 1620, 40500,  8000000,  112 * 16384},
    {6, 3600, 108000, 12000000, 248 * 16384},
};
// clang-format on

constexpr double kHighFactor = 1.25;
// Rates handed over rounded to hundredths are the rate they stand for.
constexpr double kRateTolerance = 0.01;

std::int64_t Blocks(int side) { return (std::int64_t(side) + 15) / 16; }

template <size_t N>
const SVideoLevel* Lowest(const SVideoLevel (&levels)[N], const SVideoStreamShape& s,
                          double factor) {
  const std::int64_t w = Blocks(s.width), h = Blocks(s.height), frame = w * h;
  for (const SVideoLevel& l : levels) {
    if (frame > l.frameBlocks) continue;
    if (l.sideBlocks > 0 && (w > l.sideBlocks || h > l.sideBlocks)) continue;
    if (double(frame) * (s.rate - kRateTolerance) > double(l.blockRate)) continue;
    if (double(s.bitRate) > double(l.bitRate) * factor) continue;
    if (double(s.bufferBits) > double(l.bufferBits) * factor) continue;
    return &l;
  }
  return nullptr;
}

template <size_t N>
const SVideoLevel* Find(const SVideoLevel (&levels)[N], int code) {
  for (const SVideoLevel& l : levels)
    if (l.code == code) return &l;
  return nullptr;
}

}  // namespace

double H264LevelFactor(bool highProfile) { return highProfile ? kHighFactor : 1.0; }

const SVideoLevel* LowestH264Level(const SVideoStreamShape& s, bool highProfile) {
  return Lowest(kH264Levels, s, H264LevelFactor(highProfile));
}

const SVideoLevel* FindH264Level(int code) { return Find(kH264Levels, code); }

const SVideoLevel* LowestMpeg4SimpleLevel(const SVideoStreamShape& s) {
  const SVideoLevel* level = Lowest(kMpeg4SimpleLevels, s, 1.0);
  return level ? level : &kMpeg4SimpleLevels[std::size(kMpeg4SimpleLevels) - 1];
}

SRateLimits RateLimitsFor(std::int64_t preset, std::int64_t maxRate, std::int64_t maxBuffer) {
  SRateLimits l;
  if (preset <= 0) return l;
  l.maxRate = preset + preset / 2;
  if (maxRate > 0) l.maxRate = std::min(l.maxRate, maxRate);
  // Any one second carries at most the buffer and a second at the maximum rate.
  l.bufferBits = 2 * preset - l.maxRate;
  if (maxBuffer > 0) l.bufferBits = std::min(l.bufferBits, maxBuffer);
  return l;
}

}  // namespace qtml
