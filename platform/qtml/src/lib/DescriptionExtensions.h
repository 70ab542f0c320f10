#pragma once
// Extensions of sample descriptions: big-endian atoms after the description's fixed record,
// inside the size the record gives itself. Callers' handles are outside bytes: every size is
// checked against the record and the handle before it is followed.

#include "qtml/QTTypes.h"

#include <cstdint>
#include <span>

namespace qtml {

// The fixed part of an image description, and of a sound description by its version (0, 1,
// 2); 0 for a sound version this layer does not know.
constexpr size_t kImageDescriptionFixed = 86;
size_t SoundDescriptionFixed(std::span<const std::uint8_t> description);

// Appends the extension's bytes as an atom of `type` and grows the record's size to match.
OSErr AddDescriptionExtension(Handle description, size_t fixedSize, Handle extension, OSType type);

// The payload of the index-th (1-based) extension of `type`, as it stands in the record's
// bytes; false when the record is malformed or holds no such extension.
bool FindDescriptionExtension(std::span<const std::uint8_t> description, size_t fixedSize,
                              OSType type, std::int32_t index,
                              std::span<const std::uint8_t>& payload);

}  // namespace qtml
