#pragma once
// What a movie export component writes and what the device it is named after takes: the
// container, the codecs with their operating points, and the sound rules. The components
// differ only in their profile; ExportPlan turns a profile and a source into what to encode.

#include "qtml/QTCompression.h"
#include "qtml/QTTypes.h"

#include <cstdint>
#include <vector>

namespace qtml {

enum class EVideoProfile : std::uint8_t {
  encoderDefault,
  h264ConstrainedBaseline,
  h264Main,
  h264High,
  mpeg4Simple,
  h263Baseline,
};

// One operating point of a codec on a device: the largest picture and rate it takes, the
// bit rates, and the profile and level the stream then signals.
struct SVideoMode {
  std::uint16_t maxWidth;
  std::uint16_t maxHeight;
  double maxRate;               // frames per second
  std::int32_t maxBitRate;      // bits per second; 0: no cap
  std::int32_t defaultBitRate;  // "the device's own rate"; 0: by quality
  EVideoProfile profile;
  int level;  // as the stream signals it (H.264: 13 for 1.3); 0: the encoder's own choice
};

struct SVideoCodecRule {
  CodecType codec;
  // Smallest first. Empty: any picture the encoder takes.
  std::vector<SVideoMode> modes;
  // The modes' sizes are the only pictures the codec takes (H.263): never scaled to fit.
  bool exactSizes = false;
  // Chosen without settings asking for it (the first such rule that takes the picture).
  bool byDefault = false;
  // The sides are a multiple of this (2; Cinepak and Sorenson: 4).
  std::uint16_t sideMultiple = 2;
};

enum class ESoundRule : std::uint8_t {
  none,     // the component writes no sound
  device,   // AAC-LC: stereo at most, 44.1 or 48 kHz, 128 to 160 kbit/s
  movie,    // the format of the settings; AAC-LC by the device rule by default
  pcm16be,  // 16-bit big-endian PCM at the source's rate and channels
};

struct SExportProfile {
  OSType exportType = 0;
  const char* muxer = nullptr;          // FFmpeg's short name
  const char* brand = nullptr;          // major brand; null: the muxer's own
  bool movieFirst = false;              // the movie atom before the media data
  std::vector<SVideoCodecRule> codecs;  // empty: a video source is ignored
  ESoundRule sound = ESoundRule::none;
};

// The profiles of the seven components.
const SExportProfile& Profile3GPP();
const SExportProfile& ProfileMP4();
const SExportProfile& ProfileMovie();
const SExportProfile& ProfileIPod();
const SExportProfile& ProfileIPhone();
const SExportProfile& ProfileAppleTV();
const SExportProfile& ProfileAIFF();

// The codec types of the codec table, which a settings container may name.
bool IsKnownCodecType(CodecType type);
// The sound formats a settings container may name.
bool IsKnownSoundFormat(OSType format);

}  // namespace qtml
