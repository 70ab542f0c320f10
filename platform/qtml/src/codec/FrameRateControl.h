#pragma once
// A data rate held by choosing each frame's quantiser, for encoders whose own rate control
// does not hold one (FFmpeg's Sorenson encoder ignores the bit rate, its JPEG stops at a floor):
// every frame is encoded at a fixed quantiser scale, which follows what the frames before it
// took against their share of the rate. Where even the coarsest scale takes more, the rate is
// what the codec makes at it.

#include <cstddef>

namespace qtml {

class CFrameRateControl {
 public:
  // The quantiser scales of MPEG's range, 1 to 31.
  static constexpr double kFinest = 1;
  static constexpr double kCoarsest = 31;

  // `bitsPerSecond` at `framesPerSecond`, the first frame at `firstQuantiser`.
  CFrameRateControl(double bitsPerSecond, double framesPerSecond, double firstQuantiser);

  // The scale for the next frame.
  double Quantiser() const { return m_quantiser; }
  // The frame encoded at Quantiser() took `bytes`.
  void Encoded(std::size_t bytes);

  // Bits per second over the frames so far.
  double BitsPerSecond() const;
  double TargetBitsPerSecond() const { return m_frameBits * m_rate; }

 private:
  double m_frameBits;  // a frame's share
  double m_rate;       // frames per second
  double m_quantiser;
  double m_spent = 0;  // bits
  double m_frames = 0;
};

}  // namespace qtml
