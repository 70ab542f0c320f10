#pragma once
// The one table of target devices: what a converted file must look like for each, and which
// export filter writes it. The format decision reads it for the command line and the window
// alike; a device joins the program by a row here.
//
// Pictures: a device either takes one size only (the source's shape is kept inside it, with
// bars), or any picture inside its limits (the source's shape is kept and its size too, made
// smaller only to fit: players scale and letterbox on playback). Rates: a device either plays
// one rate, or takes the source's own up to its limit. The QuickTime devices' limits are those
// their movie export components enforce.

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

// One picture a device takes: at most this size at at most this rate.
struct SPictureLimit {
  WORD width;
  WORD height;
  double frameRate;  // frames per second
};

enum class EPictureFit {
  Exact,   // always the limit's size; the picture keeps its shape inside it, with bars
  Inside,  // the picture's shape, as large as the source but within the limit
};

// What a codec takes of a picture's sides (the QuickTime encoder's codecs differ).
enum class ESideRule {
  Even,  // 4:2:0 pictures
  Any,
  MultipleOf4,
  H263Sizes,  // one of H.263's five sizes, the nearest, the picture inside it with bars
};

// What one file gets: its picture size and rate.
struct SPictureChoice {
  int width;
  int height;
  double frameRate;
};

// One device's row. The defaults are what most devices take (a picture within its limits at
// the source's rate, 48 kHz stereo sound, the presets handed on as export settings), so that a
// row states only what differs.
struct SDeviceProfile {
  std::string name;
  std::string description;  // one line: what the files are
  // What the device's panel adds to the description: what to do with the files; empty: nothing.
  std::string hint = {};
  // Which engine writes the files, for a person choosing between devices alike; "{}" stands
  // for the device's name.
  std::string writer = "QuickTime's {} export";
  CLSID exportFilter;
  std::string extension;  // with the dot
  EPictureFit fit = EPictureFit::Inside;
  // From the slowest: the first whose rate takes the source's is used; a faster source gets
  // the fastest, its rate reduced. None: a device for sound only.
  std::vector<SPictureLimit> pictures;
  bool keepSourceRate = true;  // false: always the limit's rate
  DWORD audioRate = 48000;     // Hz; 0: the source's
  WORD audioChannels = 2;      // 0: the source's
  bool needsVideo = true;      // an audio-only input cannot become this device's file
  bool needsAudio = false;     // a video-only input gets a silent audio track
  // The presets also reach the filter through its export component's settings (a QuickTime
  // export filter: the Apple devices' components take no bit rate from the filter otherwise);
  // false for a filter that takes none.
  bool quickTimeSettings = true;
  SBitRates low;
  SBitRates normal;
  SBitRates high;
  // The QuickTime encoder: each run chooses its codecs (appframe2/EncoderChoice.h).
  bool encoder = false;

  const SBitRates& RatesFor(EQuality quality) const;
  // The picture a file gets from a source picture (upright, square pixels) at `rate`
  // (0: unknown), its sides as `sides` says, within `codec` where the codec's stream takes
  // less than the device (0 sides: no such limit). The device must have pictures.
  SPictureChoice ChoosePicture(int width, int height, double rate,
                               ESideRule sides = ESideRule::Even,
                               const SPictureLimit& codec = {}) const;
  // The export component's settings container with the preset's bit rates; empty for a
  // device whose filter takes none.
  std::vector<BYTE> ExportSettings(EQuality quality) const;
  // What the device's panel says of its pictures ("up to 640x480, 30.00 fps") and of its sound
  // ("48.0 kHz, stereo"; a device that keeps the source's sound says so).
  std::string PictureText() const;
  std::string SoundText() const;
  std::string WriterText() const;
};

const std::vector<SDeviceProfile>& DeviceProfiles();
// Case-insensitive lookup by name; null when there is no such device.
const SDeviceProfile* FindDeviceProfile(const std::string& name);
std::optional<EQuality> ParseQuality(const std::string& text);
// The name ParseQuality takes ("low", "normal", "high").
const char* QualityName(EQuality quality);
