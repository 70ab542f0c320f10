#include "ExportProfile.h"

#include "qtml/QTCodecTable.h"
#include "qtml/QTMovieExport.h"
#include "qtml/QTSound.h"

namespace qtml {
namespace {

using P = EVideoProfile;

// MPEG-4 Part 2 Simple profile by level (the level code is what the stream's profile and
// level indication carries): the largest picture and rate of each, its bit-rate cap, and a
// rate to use when none is asked for.
const std::vector<SVideoMode> kMpeg4SimpleLevels = {
    {176, 144, 15, 64000, 64000, P::mpeg4Simple, 1},
    {176, 144, 30, 128000, 128000, P::mpeg4Simple, 2},
    {352, 288, 15, 128000, 128000, P::mpeg4Simple, 2},
    {352, 288, 30, 384000, 384000, P::mpeg4Simple, 3},
    {640, 480, 30, 4000000, 2000000, P::mpeg4Simple, 4},
    {720, 480, 30, 8000000, 3000000, P::mpeg4Simple, 5},
    {720, 576, 25, 8000000, 3000000, P::mpeg4Simple, 5},
    {1280, 720, 30, 12000000, 5000000, P::mpeg4Simple, 6},
};

// Phones take MPEG-4 Part 2 up to CIF at level 3.
const std::vector<SVideoMode> kMpeg4PhoneLevels(kMpeg4SimpleLevels.begin(),
                                                kMpeg4SimpleLevels.begin() + 4);

// H.263 baseline takes only its standard sizes, at most at its picture clock of 29.97 Hz.
// Levels 45 (QCIF at 15 Hz, 128 kbit/s, which every 3GPP phone takes), 20 and 30.
constexpr double kH263Clock = 30000.0 / 1001.0;
const std::vector<SVideoMode> kH263Levels = {
    {128, 96, 15, 128000, 128000, P::h263Baseline, 45},
    {176, 144, 15, 128000, 128000, P::h263Baseline, 45},
    {128, 96, kH263Clock, 128000, 128000, P::h263Baseline, 20},
    {176, 144, kH263Clock, 128000, 128000, P::h263Baseline, 20},
    {352, 288, 15, 128000, 128000, P::h263Baseline, 20},
    {352, 288, kH263Clock, 384000, 384000, P::h263Baseline, 30},
};

// H.264 where no device limits it: High profile, the level the encoder finds.
const std::vector<SVideoMode> kH264Any = {{4096, 2304, 60, 0, 0, P::h264High, 0}};

// The sides as the codec table has them, but never odd: a component writes even sides for
// every codec, as its files always had them; the table can only ask for more.
SVideoCodecRule Rule(CodecType codec, std::vector<SVideoMode> modes, bool byDefault) {
  const SQTCodec* row = QTFindCodec(codec);
  EQTCodecSides sides = row ? row->sides : EQTCodecSides::even;
  return {codec, std::move(modes), sides == EQTCodecSides::h263Sizes, byDefault,
          std::uint16_t(sides == EQTCodecSides::multipleOf4 ? 4 : 2)};
}

SExportProfile Make(OSType type, const char* muxer, const char* brand, bool movieFirst,
                    std::vector<SVideoCodecRule> codecs, ESoundRule sound) {
  SExportProfile p;
  p.exportType = type;
  p.muxer = muxer;
  p.brand = brand;
  p.movieFirst = movieFirst;
  p.codecs = std::move(codecs);
  p.sound = sound;
  return p;
}

}  // namespace

const SExportProfile& Profile3GPP() {
  // H.263 at its standard sizes, MPEG-4 Part 2 at the others.
  static const SExportProfile p = Make(kQTFileType3GPP, "3gp", "3gp6", true,
                                       {Rule(kH263CodecType, kH263Levels, true),
                                        Rule(kMPEG4VisualCodecType, kMpeg4PhoneLevels, true)},
                                       ESoundRule::device);
  return p;
}

const SExportProfile& ProfileMP4() {
  static const SExportProfile p = Make(kQTFileTypeMP4, "mp4", "mp42", true,
                                       {Rule(kMPEG4VisualCodecType, kMpeg4SimpleLevels, true),
                                        Rule(kH264CodecType, kH264Any, false)},
                                       ESoundRule::device);
  return p;
}

const SExportProfile& ProfileMovie() {
  // Every codec of the table, H.264 unless the settings ask for another.
  static const SExportProfile p = [] {
    std::vector<SVideoCodecRule> rules;
    for (const SQTCodec& codec : kQTCodecs) {
      std::vector<SVideoMode> modes;
      if (codec.type == kH264CodecType) modes = kH264Any;
      if (codec.type == kMPEG4VisualCodecType) modes = kMpeg4SimpleLevels;
      if (codec.type == kH263CodecType) modes = kH263Levels;
      rules.push_back(Rule(codec.type, std::move(modes), codec.type == kH264CodecType));
    }
    return Make(kQTFileTypeMovie, "mov", nullptr, true, std::move(rules), ESoundRule::movie);
  }();
  return p;
}

const SExportProfile& ProfileIPod() {
  static const SExportProfile p =
      Make(kQTFileTypeM4V, "ipod", "M4V ", true,
           {Rule(kH264CodecType,
                 {{320, 240, 30, 768000, 768000, P::h264ConstrainedBaseline, 13},
                  {640, 480, 30, 1500000, 1500000, P::h264ConstrainedBaseline, 30}},
                 true)},
           ESoundRule::device);
  return p;
}

const SExportProfile& ProfileIPhone() {
  static const SExportProfile p =
      Make(kQTFileTypeM4VP, "ipod", "M4VP", true,
           {Rule(kH264CodecType, {{640, 480, 30, 1500000, 1500000, P::h264ConstrainedBaseline, 30}},
                 true)},
           ESoundRule::device);
  return p;
}

const SExportProfile& ProfileAppleTV() {
  // 720p only up to 24 frames per second; faster pictures go to 960x540, keeping their rate.
  static const SExportProfile p = Make(kQTFileTypeM4VH, "ipod", "M4VH", true,
                                       {Rule(kH264CodecType,
                                             {{960, 540, 30, 5000000, 5000000, P::h264Main, 31},
                                              {1280, 720, 24, 5000000, 5000000, P::h264Main, 31}},
                                             true)},
                                       ESoundRule::device);
  return p;
}

const SExportProfile& ProfileAIFF() {
  static const SExportProfile p =
      Make(kQTFileTypeAIFF, "aiff", nullptr, false, {}, ESoundRule::pcm16be);
  return p;
}

bool IsKnownCodecType(CodecType type) { return QTFindCodec(type) != nullptr; }

bool IsKnownSoundFormat(OSType format) {
  switch (format) {
    case kSoundNotCompressed:
    case k8BitOffsetBinaryFormat:
    case k16BitBigEndianFormat:
    case k16BitLittleEndianFormat:
    case kULawCompression:
    case kALawCompression:
    case kIMACompression:
    case kMPEG4AudioFormat:
      return true;
    default:
      return false;
  }
}

}  // namespace qtml
