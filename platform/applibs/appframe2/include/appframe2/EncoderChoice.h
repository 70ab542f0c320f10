#pragma once
// What a run chooses for the QuickTime encoder (the "QuickTime" device): the picture codec, the
// sound format and how often a key frame comes, under the names the command line takes. The
// codecs and their facts are the QuickTime layer's (qtml/QTCodecTable.h).

#include <string>
#include <vector>

#include "appframe2/DeviceProfile.h"

struct SEncoderCodec {
  std::string name;  // as a user writes it: "avc1", "SVQ1", "raw"
  DWORD type;        // the four-character code
  ESideRule sides;
  bool temporal;     // has frames that are not key frames
  const char* what;  // "H.264"
  // The largest picture and rate the codec's stream has a level for; 0 sides: any.
  SPictureLimit largest;
};

struct SEncoderSound {
  const char* name;
  DWORD type;
  const char* what;
};

struct SEncoderChoice {
  DWORD videoCodec;
  DWORD audioFormat;
  int keyFrameRate;  // frames from one key frame to the next; 0: every frame a key frame
  bool operator==(const SEncoderChoice&) const = default;
};

// Frames from one key frame to the next that a run may ask for: an hour at 30 frames a second.
inline constexpr int kMostKeyFrameRate = 108000;

// H.264 and AAC, a key frame every 30 frames.
SEncoderChoice DefaultEncoderChoice();
const std::vector<SEncoderCodec>& EncoderCodecs();
const std::vector<SEncoderSound>& EncoderSounds();
// Case-insensitive lookup by name; null when there is none.
const SEncoderCodec* FindEncoderCodec(const std::string& name);
const SEncoderSound* FindEncoderSound(const std::string& name);
// By four-character code; null when the encoder has no such codec.
const SEncoderCodec* EncoderCodecOf(DWORD type);
