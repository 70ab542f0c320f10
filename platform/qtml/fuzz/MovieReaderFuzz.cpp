// libFuzzer target: the movie reader and the movie atom update over arbitrary file bytes.
#include "MovieReaderCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = qtmlcheck::CheckMovieFile({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "movie reader: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
