// libFuzzer target: the MP4 tag writer over arbitrary file bytes, in both placements,
// with every write failing in turn.
#include "tags/fuzz/Mp4TagWriterCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = mp4check::CheckOneFile(mp4check::Bytes(data, data + size));
  if (!fault.empty()) {
    std::fprintf(stderr, "mp4 tag writer: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
