#pragma once
// Alias records made by QTNewAlias: they name a file by its path.

#include "qtml/QTTypes.h"

#include <string>

namespace qtml {

// A new alias handle for the path; null when memory runs out.
Handle NewPathAlias(const std::string& path);
// The path an alias handle names; false for a handle that is not one of our aliases.
bool PathFromAlias(Handle alias, std::string& path);
// The path held by an FSSpec's Pascal name.
std::string PathFromSpec(const FSSpec& spec);

}  // namespace qtml
