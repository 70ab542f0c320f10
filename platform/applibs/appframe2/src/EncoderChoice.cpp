/*
 * Supplies the picture codecs and sound formats an encoder choice can name, and finds them by name
 * or type code. Both lists are constant statics made at the first call, so the references and
 * pointers handed out stay valid. The searches return null when nothing matches, and those by name
 * ignore case.
 */
#include "appframe2/EncoderChoice.h"

#include <strings.h>

#include "qtml/QTCodecTable.h"
#include "qtml/QTCompression.h"
#include "qtml/QTSound.h"

// The interval of 30 is one that CEncoderChoicePanel lists, so the default appears there as a
// selection.
SEncoderChoice DefaultEncoderChoice() { return {kH264CodecType, kMPEG4AudioFormat, 30}; }

namespace {

// Even sides are also the answer for a value that no case names.
ESideRule SideRuleOf(EQTCodecSides sides) {
  switch (sides) {
    case EQTCodecSides::any:
      return ESideRule::Any;
    case EQTCodecSides::multipleOf4:
      return ESideRule::MultipleOf4;
    case EQTCodecSides::h263Sizes:
      return ESideRule::H263Sizes;
    case EQTCodecSides::even:
      break;
  }
  return ESideRule::Even;
}

// The four-character code as a user writes it: "raw " is "raw".
std::string NameOf(DWORD type) {
  // The highest byte is the first letter: 0x72617720 reads as "raw " and is cut to "raw".
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += char((type >> shift) & 0xFF);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

}  // namespace

// The picture limits are copied along with each codec, in the order width, height, rate.
const std::vector<SEncoderCodec>& EncoderCodecs() {
  // Every codec the QuickTime layer's table has, in its order.
  static const std::vector<SEncoderCodec> codecs = [] {
    std::vector<SEncoderCodec> list;
    for (const SQTCodec& c : kQTCodecs)
      list.push_back({NameOf(c.type),
                      c.type,
                      SideRuleOf(c.sides),
                      c.temporal,
                      c.what,
                      {c.largestWidth, c.largestHeight, c.largestRate}});
    return list;
  }();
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

const SEncoderCodec* FindEncoderCodec(const std::string& name) {
  for (const SEncoderCodec& c : EncoderCodecs())
    if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
  return nullptr;
}

const SEncoderSound* FindEncoderSound(const std::string& name) {
  for (const SEncoderSound& s : EncoderSounds())
    if (strcasecmp(s.name, name.c_str()) == 0) return &s;
  return nullptr;
}

const SEncoderCodec* EncoderCodecOf(DWORD type) {
  for (const SEncoderCodec& c : EncoderCodecs())
    if (c.type == type) return &c;
  return nullptr;
}
