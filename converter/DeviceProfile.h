#pragma once
// Target devices: what a converted file must look like for each, and which export filter
// writes it.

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

// Class identifier of the FFmpeg PSP export filter (in pspexport.ax).
inline constexpr CLSID CLSID_PlonderPspExport = MakeGuid("2364a99c-24bf-41a4-adaa-755a542717dc");

const std::vector<SDeviceProfile>& DeviceProfiles();
// Case-insensitive lookup by name; null when there is no such device.
const SDeviceProfile* FindDeviceProfile(const std::string& name);
std::optional<EQuality> ParseQuality(const std::string& text);
