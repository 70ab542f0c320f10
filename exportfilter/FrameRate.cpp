#include "exportfilter/FrameRate.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;  // REFERENCE_TIME is in 100 ns units
constexpr std::int64_t kLargestTerm = 65535;        // MPEG-4 codes the time base in 16 bits
constexpr std::int64_t kNtscRates[] = {24000, 30000, 60000};  // each per 1001 s

// Within one unit (100 ns) of `units` per `frames`.
bool Near(std::int64_t t, std::int64_t units, std::int64_t frames) {
  return std::llabs(t * frames - units) <= frames;
}

// The fraction nearest num / den whose terms both fit `largest`: the last convergent of the
// continued fraction that fits, or the best semiconvergent after it.
ExactFrameRate Nearest(std::int64_t num, std::int64_t den, std::int64_t largest) {
  const std::int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num <= largest && den <= largest) return {static_cast<INT>(num), static_cast<INT>(den)};
  std::int64_t h0 = 0, k0 = 1, h1 = 1, k1 = 0;  // the two convergents before
  for (std::int64_t p = num, q = den; q != 0;) {
    const std::int64_t a = p / q;
    const std::int64_t h2 = a * h1 + h0, k2 = a * k1 + k0;
    if (h2 > largest || k2 > largest) {
      std::int64_t n = a;
      if (h1 > 0) n = std::min(n, (largest - h0) / h1);
      if (k1 > 0) n = std::min(n, (largest - k0) / k1);
      const std::int64_t hs = n * h1 + h0, ks = n * k1 + k0;
      const double x = static_cast<double>(num) / static_cast<double>(den);
      const bool semi = ks > 0 && (k1 == 0 || std::fabs(static_cast<double>(hs) / ks - x) <
                                                  std::fabs(static_cast<double>(h1) / k1 - x));
      if (semi) return {static_cast<INT>(hs), static_cast<INT>(ks)};
      break;
    }
    h0 = h1;
    k0 = k1;
    h1 = h2;
    k1 = k2;
    const std::int64_t r = p - a * q;
    p = q;
    q = r;
  }
  return {static_cast<INT>(h1), static_cast<INT>(k1)};
}

}  // namespace

ExactFrameRate ExactFrameRateFromAvgTimePerFrame(REFERENCE_TIME t) {
  if (t <= 0) return {};
  for (std::int64_t rate : kNtscRates)
    if (Near(t, kUnitsPerSecond * 1001, rate)) return {static_cast<INT>(rate), 1001};
  const std::int64_t whole = (kUnitsPerSecond + t / 2) / t;
  if (whole >= 1 && whole <= kLargestTerm && Near(t, kUnitsPerSecond, whole))
    return {static_cast<INT>(whole), 1};
  return Nearest(kUnitsPerSecond, t, kLargestTerm);
}

bool IsRoundedAs(const ExactFrameRate& exact, double rounded) {
  if (!exact.IsKnown()) return false;
  // The formats' rule: 100 times the rate plus a half, truncated.
  const auto hundredths = static_cast<std::int64_t>(100.0 * exact.num / exact.den + 0.5);
  return hundredths == std::llround(rounded * 100.0);
}
