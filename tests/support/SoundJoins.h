#pragma once
// For the tests of sound encoded by time segments: a music-like test sound, and the check of
// the joins against a single encoder. After the first join the two encoders' choices part
// ways for good, each as good as the other, so their difference is that of two encodes
// everywhere, not a measure of the joins; a join is judged instead by how near the source the
// joined sound is around it, against the single encoder's error over any stretch of the same
// length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sound_joins {

// Chords whose notes come and go, over a little noise: interleaved 16-bit samples.
inline std::vector<std::int16_t> TestSound(long samples, int channels, int rate) {
  std::vector<std::int16_t> pcm(std::size_t(samples) * channels);
  unsigned noise = 12345;
  for (long i = 0; i < samples; ++i) {
    const double t = double(i) / rate;
    double v = 0;
    for (int n = 0; n < 5; ++n) {
      const double f = 110.0 * std::pow(1.26, n + (int(t * 3) % 4));
      v += 0.12 * std::sin(2 * M_PI * f * t) * (0.6 + 0.4 * std::sin(2 * M_PI * (0.7 + n) * t));
    }
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double hiss = 0.01 * (int((noise >> 16) & 0x7FFF) - 16384) / 16384.0;
      pcm[std::size_t(i) * channels + c] =
          std::int16_t(std::lround((v + hiss) * (c ? 0.9 : 1.0) * 32767 * 0.8));
    }
  }
  return pcm;
}

struct SError {
  double peak = 0, rms = 0;
};
// a - b over the samples [from, to) of every channel.
template <class A, class B>
SError Error(const A& a, const B& b, int channels, long from, long to) {
  SError e;
  double sum = 0;
  for (long i = from * channels; i < to * channels; ++i) {
    const double d = double(a[std::size_t(i)]) - double(b[std::size_t(i)]);
    e.peak = std::max(e.peak, std::fabs(d));
    sum += d * d;
  }
  e.rms = std::sqrt(sum / double((to - from) * channels));
  return e;
}

// Around each join (every `segment` frames of `frameSamples`), the joined sound's error against
// the source, at its peak and in RMS, is no larger than the single encoder's over any stretch
// of four frames.
template <class Decoded, class Source>
void ExpectJoinsNoWorseThanOneEncoder(const Decoded& single, const Decoded& joined,
                                      const Source& source, int channels, int frameSamples,
                                      int frames, int segment) {
  const long span = 4L * frameSamples;
  SError worst;
  for (long from = 0; from + span <= long(frames) * frameSamples; from += frameSamples) {
    const SError e = Error(single, source, channels, from, from + span);
    worst.peak = std::max(worst.peak, e.peak);
    worst.rms = std::max(worst.rms, e.rms);
  }
  EXPECT_GT(worst.rms, 0.0);
  for (int join = segment; join < frames; join += segment) {
    SCOPED_TRACE("join at frame " + std::to_string(join));
    const long at = long(join) * frameSamples;
    const SError seam = Error(joined, source, channels, at - span / 2, at + span / 2);
    EXPECT_LE(seam.peak, worst.peak);
    EXPECT_LE(seam.rms, worst.rms);
  }
}

}  // namespace sound_joins
