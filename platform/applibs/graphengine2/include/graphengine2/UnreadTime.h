#pragma once
// A stretch of a media file that could not be read, in 100-ns units from the file's time
// origin: what the source reports and the conversion task names.

#include <cstdint>

struct SUnreadTime {
  std::int64_t from = 0;
  std::int64_t to = -1;    // -1: nothing could be read after `from`, to the end of the file
  std::int64_t bytes = 0;  // of zeros passed over there, where they were zeros
};
