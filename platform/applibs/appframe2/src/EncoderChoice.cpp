/*
 * Two fixed tables list the picture codecs and sound formats that can be chosen for the encoder,
 * and the finders search them by name or type code. Each table is built at its first use and not
 * changed afterwards, so the pointers handed out stay valid while the program runs. An unknown
 * name or code gives null.
 */
#include "appframe2/EncoderChoice.h"

#include <strings.h>

#include "qtml/QTCompression.h"
#include "qtml/QTSound.h"

SEncoderChoice DefaultEncoderChoice() { return {kH264CodecType, kMPEG4AudioFormat, 30}; }

const std::vector<SEncoderCodec>& EncoderCodecs() {
  using R = ESideRule;
  // The side rule decides how a picture is cut to fit: a side of 321 pixels kept at its size
  // becomes 320 under Even or MultipleOf4 and stays 321 under Any.
  static const std::vector<SEncoderCodec> codecs = {
      {"avc1", kH264CodecType, R::Even, true, "H.264"},
      {"mp4v", kMPEG4VisualCodecType, R::Even, true, "MPEG-4 video"},
      {"h263", kH263CodecType, R::H263Sizes, true, "H.263 (its five sizes)"},
      {"SVQ1", kSorensonCodecType, R::MultipleOf4, true, "Sorenson video"},
      {"cvid", kCinepakCodecType, R::MultipleOf4, true, "Cinepak"},
      // 4:2:0 pictures: FFmpeg's JPEG loses the last column of an odd width.
      {"jpeg", kJPEGCodecType, R::Even, false, "Photo-JPEG"},
      {"rpza", kRoadpizzaCodecType, R::Any, false, "Apple Video"},
      {"png", kPNGCodecType, R::Any, false, "PNG"},
      {"raw", kRawCodecType, R::Any, false, "uncompressed RGB"},
  };
  return codecs;
}

const std::vector<SEncoderSound>& EncoderSounds() {
  static const std::vector<SEncoderSound> sounds = {
      {"mp4a", kMPEG4AudioFormat, "AAC"},
      {"sowt", k16BitLittleEndianFormat, "PCM, little-endian"},
      {"twos", k16BitBigEndianFormat, "PCM, big-endian"},
      {"ulaw", kULawCompression, "mu-law"},
      {"alaw", kALawCompression, "A-law"},
      {"ima4", kIMACompression, "IMA ADPCM"},
  };
  return sounds;
}

// Case is ignored, so "svq1" and "SVQ1" find the same entry.
const SEncoderCodec* FindEncoderCodec(const std::string& name) {
  for (const SEncoderCodec& c : EncoderCodecs())
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  return nullptr;
}

const SEncoderSound* FindEncoderSound(const std::string& name) {
  for (const SEncoderSound& s : EncoderSounds())
    if (strcasecmp(s.name, name.c_str()) == 0) return &s;
  return nullptr;
}

// Type codes are compared as numbers, so unlike names they must match exactly.
const SEncoderCodec* EncoderCodecOf(DWORD type) {
  for (const SEncoderCodec& c : EncoderCodecs())
    if (c.type == type) return &c;
  return nullptr;
}
