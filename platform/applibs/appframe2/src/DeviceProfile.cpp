#include "appframe2/DeviceProfile.h"

#include <strings.h>

#include "ffmpeg/ffMpegCodecs.h"

const SBitRates& SDeviceProfile::RatesFor(EQuality quality) const {
  switch (quality) {
    case EQuality::Low:
      return low;
    case EQuality::High:
      return high;
    case EQuality::Normal:
      break;
  }
  return normal;
}

const std::vector<SDeviceProfile>& DeviceProfiles() {
  // PSP: MPEG-4 Simple Profile at 320x240 and 29.97 frames per second with AAC-LC at 48 kHz;
  // the player refuses video above 768 kbit/s at that size, so "high" keeps that cap and
  // spends the difference on the sound.
  static const std::vector<SDeviceProfile> profiles = {
      {"PSP",
       CLSID_ffPspExportFilter,
       ".mp4",
       320,
       240,
       30000.0 / 1001.0,
       48000,
       2,
       true,
       true,
       {384000, 96000, 60},
       {768000, 128000, 80},
       {768000, 160000, 100}},
  };
  return profiles;
}

const SDeviceProfile* FindDeviceProfile(const std::string& name) {
  for (const SDeviceProfile& p : DeviceProfiles())
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
  return nullptr;
}

std::optional<EQuality> ParseQuality(const std::string& text) {
  if (strcasecmp(text.c_str(), "low") == 0) return EQuality::Low;
  if (strcasecmp(text.c_str(), "normal") == 0) return EQuality::Normal;
  if (strcasecmp(text.c_str(), "high") == 0) return EQuality::High;
  return std::nullopt;
}
