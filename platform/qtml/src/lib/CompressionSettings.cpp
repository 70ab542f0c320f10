/*
 * Turns compression settings into a flat run of size-and-type atoms and reads such atoms back.
 * Writing goes from AppendSettingsAtoms through Leaf into a CAtomWriter; reading goes from
 * ReadSettingsAtoms through ReadLevel, which cuts the bytes into atoms, to ApplyAtom, which
 * decodes one payload. Reading works on a copy of the caller's settings, so a malformed atom late
 * in the container cannot leave the earlier ones applied. The two Handle functions wrap the same
 * pair for callers that hold memory handles.
 */
#include "CompressionSettings.h"

#include "Handles.h"
#include "movie/ByteReader.h"

namespace qtml {
namespace {

constexpr std::uint32_t kVideGroup = QTFourCC("vide");
constexpr std::uint32_t kSounGroup = QTFourCC("soun");

// Begin writes a zero size and returns the atom's offset; End patches the size once body has run,
// so body must append just the payload. A 2-byte payload gives an atom of size 10.
void Leaf(CAtomWriter& w, OSType type, auto body) {
  size_t at = w.Begin(type);
  body();
  w.End(at);
}

// Applies one settings atom; false when its payload is not the size its type has. Atoms of
// other types are accepted and ignored.
bool ApplyAtom(std::uint32_t type, std::span<const std::uint8_t> payload, CCompressionSettings& s) {
  CByteReader r(payload);
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  std::uint16_t h = 0;
  switch (type) {
    case scSpatialSettingsType:
      // The exact size test comes first (4 + 4 + 2 + 4 = 14), so a longer payload is refused too,
      // and s changes only after all fields are read.
      if (payload.size() != 14 || !r.U32(a) || !r.U32(b) || !r.U16(h) || !r.U32(c)) return false;
      s.spatial = {a, CodecComponent(b), std::int16_t(h), c};
      return true;
    case scTemporalSettingsType:
      if (payload.size() != 12 || !r.U32(a) || !r.U32(b) || !r.U32(c)) return false;
      s.temporal = {a, Fixed(b), std::int32_t(c)};
      return true;
    case scDataRateSettingsType:
      if (payload.size() != 16 || !r.U32(a) || !r.U32(b) || !r.U32(c) || !r.U32(d)) return false;
      s.dataRate = {std::int32_t(a), std::int32_t(b), c, d};
      return true;
    case scSoundCompressionType:
      if (payload.size() != 4 || !r.U32(a)) return false;
      s.soundFormat = a;
      return true;
    case scSoundSampleRateType:
      if (payload.size() != 4 || !r.U32(a)) return false;
      s.soundRate = a;
      return true;
    case scSoundChannelCountType:
      if (payload.size() != 2 || !r.U16(h)) return false;
      s.soundChannels = std::int16_t(h);
      return true;
    case scSoundSampleSizeType:
      if (payload.size() != 2 || !r.U16(h)) return false;
      s.soundSampleSize = std::int16_t(h);
      return true;
    default:
      // A group atom nested inside another group also lands here and is skipped whole.
      return true;
  }
}

// Walks the atoms of one level; groups are entered only from the top level.
bool ReadLevel(std::span<const std::uint8_t> bytes, bool top, CCompressionSettings& s) {
  CByteReader r(bytes);
  while (r.Remaining() > 0) {
    std::uint32_t size = 0, type = 0;
    std::span<const std::uint8_t> payload;
    // The size counts its own 8-byte header, so it is tested against 8 before the subtraction,
    // which would otherwise wrap. A size of 22 leaves a 14-byte payload. One to seven stray bytes
    // at the end fail the header read and refuse the level.
    if (!r.U32(size) || !r.U32(type) || size < 8 || !r.Bytes(size - 8, payload)) return false;
    if (top && (type == kVideGroup || type == kSounGroup)) {
      if (!ReadLevel(payload, false, s)) return false;
    } else if (!ApplyAtom(type, payload, s)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Bytes already in out stay as they are. Both parts together add 110 bytes: 66 for the picture
// atoms and 44 for the sound atoms.
void AppendSettingsAtoms(const CCompressionSettings& s, unsigned parts,
                         std::vector<std::uint8_t>& out) {
  CAtomWriter w(out);
  if (parts & kSettingsPicture) {
    Leaf(w, scSpatialSettingsType, [&] {
      w.U32(s.spatial.codecType);
      w.U32(std::uint32_t(s.spatial.codec));
      w.U16(std::uint16_t(s.spatial.depth));
      w.U32(s.spatial.spatialQuality);
    });
    Leaf(w, scTemporalSettingsType, [&] {
      w.U32(s.temporal.temporalQuality);
      w.U32(std::uint32_t(s.temporal.frameRate));
      w.U32(std::uint32_t(s.temporal.keyFrameRate));
    });
    Leaf(w, scDataRateSettingsType, [&] {
      w.U32(std::uint32_t(s.dataRate.dataRate));
      w.U32(std::uint32_t(s.dataRate.frameDuration));
      w.U32(s.dataRate.minSpatialQuality);
      w.U32(s.dataRate.minTemporalQuality);
    });
  }
  if (parts & kSettingsSound) {
    Leaf(w, scSoundCompressionType, [&] { w.U32(s.soundFormat); });
    Leaf(w, scSoundSampleRateType, [&] { w.U32(s.soundRate); });
    Leaf(w, scSoundChannelCountType, [&] { w.U16(std::uint16_t(s.soundChannels)); });
    Leaf(w, scSoundSampleSizeType, [&] { w.U16(std::uint16_t(s.soundSampleSize)); });
  }
}

bool ReadSettingsAtoms(std::span<const std::uint8_t> container, CCompressionSettings& settings) {
  // Fields without an atom keep the caller's values; when a type occurs twice, the later atom
  // wins.
  CCompressionSettings read = settings;
  if (!ReadLevel(container, true, read)) return false;
  settings = read;
  return true;
}

Handle NewSettingsContainer(const CCompressionSettings& settings, unsigned parts) {
  std::vector<std::uint8_t> bytes;
  AppendSettingsAtoms(settings, parts, bytes);
  return HandleFromBytes(bytes);
}

OSErr ReadSettingsContainer(Handle container, CCompressionSettings& settings) {
  // HandleBytes gives an empty span for an invalid handle, and an empty container is well formed,
  // so without this test a bad handle would return noErr.
  if (!HandleIsValid(container)) return nilHandleErr;
  return ReadSettingsAtoms(HandleBytes(container), settings) ? noErr : paramErr;
}

}  // namespace qtml
