#include "DescriptionExtensions.h"

#include "Handles.h"
#include "movie/ByteReader.h"

#include <cstring>
#include <vector>

namespace qtml {
namespace {

// The record's own size (native-endian, first field), within the bytes it stands in.
bool RecordSize(std::span<const std::uint8_t> bytes, size_t fixedSize, size_t& size) {
  std::int32_t declared = 0;
  if (bytes.size() < fixedSize || bytes.size() < sizeof declared) return false;
  std::memcpy(&declared, bytes.data(), sizeof declared);
  if (declared < 0 || size_t(declared) < fixedSize || size_t(declared) > bytes.size()) return false;
  size = size_t(declared);
  return true;
}

// Where the record's last whole extension ends; false when an extension's size runs past the
// record or is below a header. Fewer than 8 bytes after it (a terminator) are no extension.
bool ExtensionsEnd(std::span<const std::uint8_t> record, size_t fixedSize, size_t& end) {
  CByteReader r(record.subspan(fixedSize));
  while (r.Remaining() >= 8) {
    std::uint32_t atomSize = 0, atomType = 0;
    if (!r.U32(atomSize) || !r.U32(atomType) || atomSize < 8 || !r.Skip(atomSize - 8)) return false;
  }
  end = fixedSize + r.Position();
  return true;
}

}  // namespace

size_t SoundDescriptionFixed(std::span<const std::uint8_t> description) {
  std::int16_t version = 0;
  if (description.size() < 18) return 0;
  std::memcpy(&version, description.data() + 16, sizeof version);
  switch (version) {
    case 0:
      return 36;
    case 1:
      return 52;
    case 2:
      return 72;
    default:
      return 0;
  }
}

OSErr AddDescriptionExtension(Handle description, size_t fixedSize, Handle extension, OSType type) {
  if (!HandleIsValid(description) || !HandleIsValid(extension)) return nilHandleErr;
  size_t size = 0, end = 0;
  std::span<const std::uint8_t> record = HandleBytes(description);
  // Extensions that cannot be walked are refused rather than appended to.
  if (!RecordSize(record, fixedSize, size) || !ExtensionsEnd(record.first(size), fixedSize, end))
    return paramErr;
  std::span<const std::uint8_t> payload = HandleBytes(extension);
  std::uint64_t grown = std::uint64_t(size) + 8 + payload.size();
  if (grown > 0x7FFFFFFF) return paramErr;
  // The new atom follows the last extension, before a terminator; bytes past the record's size
  // are not part of it.
  std::vector<std::uint8_t> tail(record.begin() + std::ptrdiff_t(end),
                                 record.begin() + std::ptrdiff_t(size));
  std::vector<std::uint8_t> atom;
  CAtomWriter w(atom);
  size_t at = w.Begin(type);
  w.Bytes(payload);
  w.End(at);
  atom.insert(atom.end(), tail.begin(), tail.end());
  if (OSErr err = HandleResize(description, Size(grown)); err != noErr) return err;
  std::span<std::uint8_t> bytes = HandleBytes(description);
  std::memcpy(bytes.data() + end, atom.data(), atom.size());
  std::int32_t newSize = std::int32_t(grown);
  std::memcpy(bytes.data(), &newSize, sizeof newSize);
  return noErr;
}

bool FindDescriptionExtension(std::span<const std::uint8_t> description, size_t fixedSize,
                              OSType type, std::int32_t index,
                              std::span<const std::uint8_t>& payload) {
  size_t size = 0;
  if (index < 1 || fixedSize == 0 || !RecordSize(description, fixedSize, size)) return false;
  CByteReader r(description.subspan(fixedSize, size - fixedSize));
  std::int32_t seen = 0;
  while (r.Remaining() >= 8) {
    std::uint32_t atomSize = 0, atomType = 0;
    std::span<const std::uint8_t> body;
    if (!r.U32(atomSize) || !r.U32(atomType) || atomSize < 8 || !r.Bytes(atomSize - 8, body))
      return false;
    if (atomType == type && ++seen == index) {
      payload = body;
      return true;
    }
  }
  return false;
}

}  // namespace qtml
