#pragma once
// A movie export component's settings and the atom container that carries them.
//
// Container: a 'vide' atom holding the picture settings ('sptl', 'tprl', 'drat') and a 'soun'
// atom holding the sound settings ('ssct', 'ssrt', 'sscc', 'sssz') in the standard
// compression's form, so that SCSetSettingsFromAtomContainer takes the container as it
// stands, and beside them in 'soun' our own 'sbrt': the sound bit rate, a big-endian 32-bit
// number of bits per second.

#include "CompressionSettings.h"
#include "ExportProfile.h"
#include "qtml/QTMovieExport.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qtml {

constexpr OSType kSoundBitRateAtom = kMovieExportSoundBitRate;

struct SMovieExportSettings {
  CCompressionSettings compression;
  std::int32_t soundBitRate = 0;  // 0: the component's own
};

// A component's settings before any are set.
SMovieExportSettings DefaultExportSettings(const SExportProfile& profile);

void BuildExportSettings(const SMovieExportSettings& settings, std::vector<std::uint8_t>& out);

// Reads a container into `settings`: what it holds replaces what is held, the rest stays.
// False, with `settings` untouched, for a malformed container or a value out of range
// (a codec or sound format standard compression does not know, a negative rate, more
// channels than a component takes).
bool ParseExportSettings(std::span<const std::uint8_t> container, SMovieExportSettings& settings);

}  // namespace qtml
