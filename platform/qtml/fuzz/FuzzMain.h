#pragma once
// What a fuzz target does with its check's answer: a fault (a non-empty answer) stops the run.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qtmlcheck {

inline int Report(const char* what, const std::string& fault) {
  if (!fault.empty()) {
    std::fprintf(stderr, "%s: %s\n", what, fault.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace qtmlcheck
