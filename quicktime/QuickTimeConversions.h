#pragma once
// The numbers QuickTime takes: codec quality (0 to 1023) and 16.16 fixed values.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qtml/QTTypes.h"
#include "win32/WinTypes.h"

// A percentage as codec quality: 100 gives 1023, 75 gives 768, 50 gives 512.
inline std::int32_t CodecQualityFromPercent(BYTE percent) {
  return std::min<std::int32_t>(std::int32_t(percent) * 1024 / 100, 1023);
}

// The integer part (toward zero, as 16 bits) above the fraction in 65536ths: 29.97 gives
// 0x1DF851, 25.0 gives 0x190000. Values beyond the 16-bit range are held at its ends.
inline Fixed FixedFromDouble(double value) {
  if (!std::isfinite(value)) return 0;
  value = std::clamp(value, -32768.0, 32767.0);
  const auto whole = std::int16_t(std::trunc(value));
  const auto fraction = std::int32_t((value - whole) * 65536.0);
  return Fixed(std::int32_t(std::uint32_t(std::int32_t(whole)) << 16) + fraction);
}

// Seconds on a time scale, rounded to the nearest unit and kept to what a TimeValue holds.
inline TimeValue TimeValueFromSeconds(double seconds, TimeScale scale) {
  const double units = seconds * scale + 0.5;
  if (!(units > 0)) return 0;
  if (units >= 2147483647.0) return 2147483647;
  return TimeValue(units);
}
