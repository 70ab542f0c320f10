// libFuzzer target: a movie export component's settings container over arbitrary bytes.
#include "ExportSettingsCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = qtmlcheck::CheckExportSettings({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "export settings: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
