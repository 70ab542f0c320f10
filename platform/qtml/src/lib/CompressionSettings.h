#pragma once
// The settings of a standard compression component, and the atoms that carry them in a
// settings container. The standard compression components keep one CCompressionSettings
// each; a movie export component embeds the same atoms in its own container, which is what
// SCSetSettingsFromAtomContainer is then given.
//
// Container layout. A container (an atom container handle, or the bytes of a saved settings
// state 'ssta') is a sequence of atoms, each a big-endian 32-bit size (header included), a
// four-character type and the payload; all numbers are big-endian.
//
//   'sptl'  14 bytes  codec type, codec (32-bit id), depth (16-bit), spatial quality
//   'tprl'  12 bytes  temporal quality, frame rate (16.16), key frame rate
//   'drat'  16 bytes  data rate (bytes per second), frame duration (ms),
//                     minimum spatial quality, minimum temporal quality
//   'ssct'   4 bytes  sound format
//   'ssrt'   4 bytes  sound sample rate (16.16)
//   'sscc'   2 bytes  sound channels
//   'sssz'   2 bytes  sound sample size (bits)
//
// The settings atoms may stand at the top level or inside a 'vide' (picture settings) or
// 'soun' (sound settings) atom at the top level, which holds atoms in the same form. Atoms of
// other types, anywhere, are skipped: a movie export component keeps its own atoms beside
// these. A settings atom whose payload is not its size, an atom whose size runs past its
// parent, or a size below 8 makes the whole container refused, and nothing is changed.

#include "qtml/QTCompression.h"
#include "qtml/QTTypes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qtml {

struct CCompressionSettings {
  SCSpatialSettings spatial{};
  SCTemporalSettings temporal{};
  SCDataRateSettings dataRate{};
  OSType soundFormat = 0;
  UnsignedFixed soundRate = 0;
  std::int16_t soundChannels = 0;
  std::int16_t soundSampleSize = 0;
};

// What a container written from the settings holds.
enum ESettingsParts : unsigned {
  kSettingsPicture = 1,  // 'sptl', 'tprl', 'drat'
  kSettingsSound = 2,    // 'ssct', 'ssrt', 'sscc', 'sssz'
  kSettingsAll = 3,
};

// Appends the atoms of the chosen parts, at the top level, to `out`.
void AppendSettingsAtoms(const CCompressionSettings& settings, unsigned parts,
                         std::vector<std::uint8_t>& out);

// Reads the settings atoms of a container into `settings`: the fields of each atom found
// replace those held, the rest stay. False (and `settings` untouched) when the container is
// malformed. An empty container is well formed.
bool ReadSettingsAtoms(std::span<const std::uint8_t> container, CCompressionSettings& settings);

// The same over handles: a new handle holding the chosen parts (null when memory runs out),
// and the reading of a handle's bytes (paramErr for a malformed container, nilHandleErr for a
// handle that is not one).
Handle NewSettingsContainer(const CCompressionSettings& settings, unsigned parts);
OSErr ReadSettingsContainer(Handle container, CCompressionSettings& settings);

}  // namespace qtml
