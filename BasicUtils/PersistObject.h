#pragma once
// A broadcaster whose class is named by a four-character class identifier.

#include <string_view>

#include "BasicUtils/Broadcaster.h"

// "mcdt" -> 0x6D636474: the first character is the most significant byte.
constexpr DWORD MakeClassId(std::string_view four) {
  DWORD id = 0;
  for (std::size_t i = 0; i < 4; ++i)
    id = (id << 8) | static_cast<BYTE>(i < four.size() ? four[i] : 0);
  return id;
}

class CPersistObject : public CBroadcaster {
 public:
  ~CPersistObject() override = default;
  // The root class has no identifier of its own.
  virtual DWORD GetClassId() const { return 0; }
  // True for the object's own class and every class it derives from; subclasses answer for
  // themselves and pass other identifiers to their base.
  virtual bool IsKindOf(DWORD classId) const {
    (void)classId;
    return false;
  }
};
