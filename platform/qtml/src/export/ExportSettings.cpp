/*
 * Supplies the settings a profile starts with, writes settings out as an atom container and reads
 * them back. Reading goes over the same bytes twice: ReadSettingsAtoms fills the compression
 * settings, then ReadOwnAtoms picks up the sound bit rate. Both work on a copy that replaces the
 * caller's settings after InRange has accepted it, so a failure at any step changes nothing.
 */
#include "ExportSettings.h"

#include "movie/ByteReader.h"
#include "qtml/QTSound.h"

namespace qtml {
namespace {

constexpr std::uint32_t kVideGroup = QTFourCC("vide");
constexpr std::uint32_t kSounGroup = QTFourCC("soun");

bool InRange(const SMovieExportSettings& s) {
  const CCompressionSettings& c = s.compression;
  if (c.spatial.codecType != 0 && !IsKnownCodecType(c.spatial.codecType)) return false;
  if (c.spatial.spatialQuality > codecLosslessQuality) return false;
  if (c.temporal.temporalQuality > codecLosslessQuality) return false;
  if (c.temporal.frameRate < 0 || c.temporal.keyFrameRate < 0) return false;
  if (c.dataRate.dataRate < 0 || c.dataRate.frameDuration < 0) return false;
  if (c.soundFormat != 0 && !IsKnownSoundFormat(c.soundFormat)) return false;
  if (c.soundChannels < 0 || c.soundChannels > 8) return false;
  switch (c.soundSampleSize) {
    case 0:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  // The range check also catches a stored rate of 0x80000000 or more, which ReadOwnAtoms has
  // turned into a negative number.
  return s.soundBitRate == 0 || (s.soundBitRate >= 8000 && s.soundBitRate <= 640000);
}

// Our own atoms: 'sbrt' inside the top-level 'soun'. The standard compression's reader has
// checked the shape of the container already; this reads it as carefully all the same.
bool ReadOwnAtoms(std::span<const std::uint8_t> bytes, bool top, SMovieExportSettings& s) {
  CByteReader r(bytes);
  while (r.Remaining() > 0) {
    std::uint32_t size = 0, type = 0;
    std::span<const std::uint8_t> payload;
    // An atom's size counts its own 8-byte header, so a bit-rate atom has size 12 and a payload of
    // 4. Testing size < 8 first keeps size - 8 from wrapping round.
    if (!r.U32(size) || !r.U32(type) || size < 8 || !r.Bytes(size - 8, payload)) return false;
    if (top && type == kSounGroup) {
      // With top false a nested group is skipped like any unknown type, so the recursion goes one
      // level deep.
      if (!ReadOwnAtoms(payload, false, s)) return false;
    } else if (!top && type == kSoundBitRateAtom) {
      CByteReader value(payload);
      std::uint32_t bits = 0;
      if (payload.size() != 4 || !value.U32(bits)) return false;
      s.soundBitRate = std::int32_t(bits);
    }
  }
  return true;
}

}  // namespace

SMovieExportSettings DefaultExportSettings(const SExportProfile& profile) {
  SMovieExportSettings s;
  CCompressionSettings& c = s.compression;
  // The device's codec; 0 (the component's choice) where the picture decides it (3GP).
  int ownCodecs = 0;
  for (const SVideoCodecRule& rule : profile.codecs) {
    if (!rule.byDefault) continue;
    c.spatial.codecType = rule.codec;
    ++ownCodecs;
  }
  // With two default rules, as in 3GP, the loop has left the last one's codec here, so it is
  // cleared again.
  if (ownCodecs != 1) c.spatial.codecType = 0;
  c.spatial.codec = anyCodec;
  c.spatial.depth = 24;
  c.spatial.spatialQuality = codecNormalQuality;
  c.temporal.temporalQuality = codecNormalQuality;
  c.dataRate.dataRate = kDeviceDataRate;
  c.soundFormat = profile.sound == ESoundRule::pcm16be ? k16BitBigEndianFormat : kMPEG4AudioFormat;
  c.soundSampleSize = 16;
  s.soundBitRate = profile.sound == ESoundRule::pcm16be ? 0 : 128000;
  return s;
}

void BuildExportSettings(const SMovieExportSettings& s, std::vector<std::uint8_t>& out) {
  out.clear();
  CAtomWriter w(out);
  size_t vide = w.Begin(kVideGroup);
  AppendSettingsAtoms(s.compression, kSettingsPicture, out);
  w.End(vide);
  size_t soun = w.Begin(kSounGroup);
  AppendSettingsAtoms(s.compression, kSettingsSound, out);
  // Written before the 'soun' group is closed, because ReadOwnAtoms looks for this atom inside
  // that group.
  size_t bits = w.Begin(kSoundBitRateAtom);
  w.U32(std::uint32_t(s.soundBitRate));
  w.End(bits);
  w.End(soun);
}

bool ParseExportSettings(std::span<const std::uint8_t> container, SMovieExportSettings& settings) {
  SMovieExportSettings read = settings;
  if (!ReadSettingsAtoms(container, read.compression)) return false;
  // InRange sees the merged result, so a value kept from the caller's settings must be in range
  // too.
  if (!ReadOwnAtoms(container, true, read) || !InRange(read)) return false;
  settings = read;
  return true;
}

}  // namespace qtml
