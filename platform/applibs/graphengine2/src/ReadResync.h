#pragma once
// What a reader does when the demuxer fails to read: while the read position is before the end
// of the file, the file goes on. A run of zeros there (an interrupted download, a recorder that
// crashed) is passed at once, without reading the holes of a sparse file, and the demuxer finds
// its stream again after it; other damage is left to the demuxer's own search. Only at the real
// end of the file, on an interrupt, or when the demuxer stops making progress is the file over.

#include "FfUtil.h"

#include <cstdint>
#include <string>

class CReadResync {
 public:
  explicit CReadResync(std::string path) : m_path(std::move(path)) {}
  // After av_read_frame answered `err` (< 0, not the end of the file): whether to read on.
  bool After(AVFormatContext* fmt, int err);
  // A packet was read: the damage before it, if any, is behind.
  void Read() { m_stuck = 0; }
  // Whether a read failed since the last Clear(), and how many bytes of zeros were passed.
  bool Failed() const { return m_failed; }
  std::int64_t Skipped() const { return m_skipped; }
  void Clear() {
    m_failed = false;
    m_skipped = 0;
  }
  // The zeros that end the file, passed at once: nothing could be read there.
  std::int64_t Tail() const { return m_tail; }

 private:
  std::string m_path;
  std::int64_t m_lastPosition = -1;
  int m_stuck = 0;
  bool m_failed = false;
  std::int64_t m_skipped = 0;
  std::int64_t m_tail = 0;
};
