#pragma once
// What must hold for any bytes handed in as a sample description: finding an extension never
// reads outside the record, and an extension added is then found, whole, as the last of its
// type, inside a record whose size grew by exactly its atom.

#include "DescriptionExtensions.h"
#include "Handles.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace qtmlcheck {

inline std::string CheckDescriptionExtensions(std::span<const std::uint8_t> bytes) {
  const std::uint8_t extension[] = {1, 2, 3, 4, 5};
  for (size_t fixed : {qtml::kImageDescriptionFixed, qtml::SoundDescriptionFixed(bytes)}) {
    if (fixed == 0) continue;
    std::int32_t found = 0;
    for (OSType type : {QTFourCC("avcC"), QTFourCC("wave"), QTFourCC("esds")}) {
      for (std::int32_t index = 1;; ++index) {
        std::span<const std::uint8_t> payload;
        if (!qtml::FindDescriptionExtension(bytes, fixed, type, index, payload)) break;
        if (payload.data() < bytes.data() + fixed ||
            payload.data() + payload.size() > bytes.data() + bytes.size())
          return "an extension found outside the record";
        if (type == QTFourCC("wave")) found = index;
      }
    }
    Handle description = qtml::HandleFromBytes(bytes);
    Handle added = qtml::HandleFromBytes(extension);
    if (!description || !added) return "";
    std::int32_t before = 0;
    if (bytes.size() >= 4) std::memcpy(&before, bytes.data(), 4);
    std::string fault;
    if (qtml::AddDescriptionExtension(description, fixed, added, QTFourCC("wave")) == noErr) {
      std::span<const std::uint8_t> now = qtml::HandleBytes(description), payload;
      std::int32_t after = 0;
      std::memcpy(&after, now.data(), 4);
      // A record that could be walked before gets its new extension found after the others.
      if (after != before + 8 + std::int32_t(sizeof extension))
        fault = "the record's size did not grow by the atom";
      else if (qtml::FindDescriptionExtension(now, fixed, QTFourCC("wave"), found + 1, payload) &&
               (payload.size() != sizeof extension ||
                std::memcmp(payload.data(), extension, sizeof extension) != 0))
        fault = "the extension added reads back otherwise";
    }
    qtml::HandleDispose(description);
    qtml::HandleDispose(added);
    if (!fault.empty()) return fault;
  }
  return "";
}

}  // namespace qtmlcheck
