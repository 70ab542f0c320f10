/*
 * Stores a file path in a handle behind a four-byte tag and reads it back, using the tag to refuse
 * handles of another kind; it also extracts the path from a Pascal-string name.
 */
#include "Aliases.h"

#include "Handles.h"

#include <cstring>
#include <vector>

namespace qtml {
namespace {
// Alias bytes: this tag (native order), then the path without a terminating zero.
constexpr std::uint32_t kAliasTag = QTFourCC("qtal");
}  // namespace

Handle NewPathAlias(const std::string& path) {
  std::vector<std::uint8_t> bytes(sizeof kAliasTag + path.size());
  std::memcpy(bytes.data(), &kAliasTag, sizeof kAliasTag);
  std::memcpy(bytes.data() + sizeof kAliasTag, path.data(), path.size());
  return HandleFromBytes(bytes);
}

bool PathFromAlias(Handle alias, std::string& path) {
  std::span<std::uint8_t> bytes = HandleBytes(alias);
  std::uint32_t tag = 0;
  // A handle of exactly four bytes passes and yields an empty path, so callers needing a name test
  // for that themselves.
  if (bytes.size() < sizeof tag) return false;
  std::memcpy(&tag, bytes.data(), sizeof tag);
  if (tag != kAliasTag) return false;
  path.assign(reinterpret_cast<const char*>(bytes.data()) + sizeof tag, bytes.size() - sizeof tag);
  return true;
}

std::string PathFromSpec(const FSSpec& spec) {
  // The first byte is the length, which limits a path to 255 bytes.
  return std::string(reinterpret_cast<const char*>(spec.name) + 1, spec.name[0]);
}

}  // namespace qtml
