// libFuzzer target: sample description extensions over arbitrary description bytes.
#include "DescriptionExtensionsCheck.h"
#include "FuzzMain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qtmlcheck::Report("description extensions",
                           qtmlcheck::CheckDescriptionExtensions({data, size}));
}
