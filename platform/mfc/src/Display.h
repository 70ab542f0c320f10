#pragma once

#include <string>

namespace mfcimpl {
// Empty when Qt's display platform can start in this environment; otherwise why not, in a
// sentence.
std::string ProbeDisplay();
}  // namespace mfcimpl
