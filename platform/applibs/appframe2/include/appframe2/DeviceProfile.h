#pragma once
// The one table of target devices: what a converted file must look like for each, and which
// export filter writes it. The format decision reads it for the command line and the window
// alike; a device joins the program by a row here.

#include <optional>
#include <string>
#include <vector>

#include "win32/Guid.h"

enum class EQuality { Low, Normal, High };

struct SBitRates {
  DWORD video;   // bit/s
  DWORD audio;   // bit/s
  BYTE quality;  // percentage handed to the exporter
};

struct SDeviceProfile {
  std::string name;
  CLSID exportFilter;
  std::string extension;  // with the dot
  WORD width;
  WORD height;
  double frameRate;  // frames per second; the device plays no other rate
  DWORD audioRate;   // Hz
  WORD audioChannels;
  bool needsVideo;  // an audio-only input cannot become this device's file
  bool needsAudio;  // a video-only input gets a silent audio track
  SBitRates low;
  SBitRates normal;
  SBitRates high;

  const SBitRates& RatesFor(EQuality quality) const;
};

const std::vector<SDeviceProfile>& DeviceProfiles();
// Case-insensitive lookup by name; null when there is no such device.
const SDeviceProfile* FindDeviceProfile(const std::string& name);
std::optional<EQuality> ParseQuality(const std::string& text);
