// libFuzzer target: the movie reader and the movie atom update over arbitrary file bytes.
#include "FuzzMain.h"
#include "MovieReaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qtmlcheck::Report("movie reader", qtmlcheck::CheckMovieFile({data, size}));
}
