#pragma once
// The tags of the command line: the names a user gives them (a key of the tag table, "TT2";
// its display name, "Title"; or the name users type for a common field, "Album"; in any
// case), and the tags a device's files have no place for, which are named rather than dropped.

#include <string>
#include <vector>

#include "win32/Guid.h"

class CTagMaps;

class UTagNames {
 public:
  // The key a name stands for; empty when it stands for none.
  static std::string KeyFor(const CTagMaps& maps, const std::string& name);
  // Every name KeyFor takes, for a person: the display names, then the common names.
  static std::string Accepted(const CTagMaps& maps);
  // The display names of the keys that the files of the export filter `filter` cannot hold,
  // in the order given, each once (the current table decides).
  static std::vector<std::string> NotHeld(const CTagMaps& maps, const CLSID& filter,
                                          const std::vector<std::string>& keys);
};
