#pragma once
// Frame rates as exact fractions. The formats the filter hands on report a rate rounded to
// hundredths (23.976 becomes 23.98); encoding at that rate makes the pictures run 0.02 %
// fast against sample-exact sound, 1.4 s in two hours. The exact fraction travels beside the
// rounded rate, and an engine stamps its frames with it.

#include "win32/WinTypes.h"

struct ExactFrameRate {
  INT num = 0;  // frames...
  INT den = 0;  // ...per this many seconds; 0/0 when unknown

  bool IsKnown() const { return num > 0 && den > 0; }
  bool operator==(const ExactFrameRate& other) const = default;
};

// The rate a frame time (100 ns units) stands for. Within 100 ns of 1001/24000, 1001/30000
// or 1001/60000 s, or of a whole-number rate, it is that rate; any other is the nearest
// fraction whose terms fit 65535, which the MPEG-4 encoder takes. Unknown for t <= 0.
ExactFrameRate ExactFrameRateFromAvgTimePerFrame(REFERENCE_TIME avgTimePerFrame);

// Whether `rounded` (frames per second in hundredths, as the formats report) is the exact
// rate rounded: the exact one holds only while the rounded one was derived from it.
bool IsRoundedAs(const ExactFrameRate& exact, double rounded);
