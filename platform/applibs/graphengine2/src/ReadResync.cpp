#include "ReadResync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Failures in a row that leave the read position where it was before the file counts as over.
constexpr int kMostStuck = 64;
constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kStep = 4096;

bool Interrupted(const AVFormatContext* fmt) {
  const AVIOInterruptCB& cb = fmt->interrupt_callback;
  return cb.callback != nullptr && cb.callback(cb.opaque) != 0;
}

// The first byte at or after `from` that is not zero; `size` when there is none; -1 when the file
// cannot be read there or reading was interrupted.
std::int64_t NextNonZero(const std::string& path, std::int64_t from, std::int64_t size,
                         const AVFormatContext* fmt) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  static const unsigned char kZeros[kStep] = {};
  std::vector<unsigned char> block(kBlock);
  std::int64_t at = from, found = size;
  while (at < size) {
    // Holes of a sparse file hold zeros that need no reading.
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    if (data > at) at = data;
    const ssize_t n = ::pread(fd, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || Interrupted(fmt)) {
      found = n == 0 ? size : -1;
      break;
    }
    std::size_t i = 0;
    const auto length = static_cast<std::size_t>(n);
    while (i + kStep <= length && std::memcmp(block.data() + i, kZeros, kStep) == 0) i += kStep;
    while (i < length && block[i] == 0) ++i;
    if (i < length) {
      found = at + static_cast<std::int64_t>(i);
      break;
    }
    at += n;
  }
  ::close(fd);
  return found;
}

}  // namespace

bool CReadResync::After(AVFormatContext* fmt, int err) {
  if (err == AVERROR_EOF || err == AVERROR_EXIT || fmt->pb == nullptr || Interrupted(fmt))
    return false;
  m_failed = true;
  const std::int64_t size = avio_size(fmt->pb);
  const std::int64_t position = avio_tell(fmt->pb);
  if (size <= 0 || position < 0) return false;
  if (position >= size) return false;
  if (position > m_lastPosition) {
    m_lastPosition = position;
    m_stuck = 0;
  } else if (++m_stuck >= kMostStuck) {
    return false;
  }
  const std::int64_t next = NextNonZero(m_path, position, size, fmt);
  if (next < 0) return false;
  if (next >= size) {
    // Zeros to the end: the demuxer is taken to the end, where it gives what it still holds.
    m_tail += size - position;
    return avio_seek(fmt->pb, size, SEEK_SET) >= 0;
  }
  if (next > position) {
    m_skipped += next - position;
    // Where the demuxer cannot seek by bytes it searches on through the zeros itself.
    if (av_seek_frame(fmt, -1, next, AVSEEK_FLAG_BYTE) >= 0) m_lastPosition = next;
  }
  return true;
}
