#include "FrameRateControl.h"

#include <algorithm>
#include <cmath>

namespace qtml {
namespace {

// A frame's size goes roughly as the quantiser to the power -0.5 to -0.6 for these codecs:
// a step by the ratio's square (a little less, so as not to swing) brings the next frame near
// its share, and no step more than doubles or halves the scale.
constexpr double kStepPower = 1.6;
constexpr double kLargestStep = 2.0;

}  // namespace

CFrameRateControl::CFrameRateControl(double bitsPerSecond, double framesPerSecond,
                                     double firstQuantiser)
    : m_frameBits(bitsPerSecond / std::max(framesPerSecond, 1.0)),
      m_rate(std::max(framesPerSecond, 1.0)),
      m_quantiser(std::clamp(firstQuantiser, kFinest, kCoarsest)) {}

void CFrameRateControl::Encoded(std::size_t bytes) {
  const double bits = 8.0 * double(bytes);
  m_spent += bits;
  m_frames += 1;
  if (m_frameBits <= 0 || bits <= 0) return;
  // The next frame's share, less a second's share of what the frames so far took beyond
  // theirs (or more, for what they left).
  const double owed = m_spent - m_frames * m_frameBits;
  const double target = std::max(m_frameBits - owed / m_rate, m_frameBits / 4);
  const double step =
      std::clamp(std::pow(bits / target, kStepPower), 1 / kLargestStep, kLargestStep);
  m_quantiser = std::clamp(m_quantiser * step, kFinest, kCoarsest);
}

double CFrameRateControl::BitsPerSecond() const {
  return m_frames > 0 ? m_spent / m_frames * m_rate : 0;
}

}  // namespace qtml
