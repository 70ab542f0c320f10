#pragma once
// FFmpeg's objects held by std::unique_ptr (FFmpegHolders.h), and FFmpeg's errors as
// QuickTime results.

#include "FFmpegHolders.h"
#include "movie/FileErrors.h"
#include "qtml/QTTypes.h"

namespace qtml {

// Above this, a negative result of FFmpeg's is one of its own tags rather than an errno.
constexpr int kLastErrno = 4095;

// A failure of FFmpeg's as a QuickTime result: a system error (its errno negated) as the file
// error it is; FFmpeg's own errors, which are larger tags, are refusals of what it was given.
inline OSErr FileErrorFrom(int averror) {
  if (averror >= 0) return noErr;
  return averror >= -kLastErrno ? FileErrorFromErrno(-averror) : paramErr;
}

// FFmpeg's log stays quiet in every host: failures come back as results.
void QuietFFmpegLog();

// A packet the encoders hand out, for the muxer: the stream it belongs to and the encoder's
// time base its times are in.
class IPacketSink {
 public:
  virtual ~IPacketSink() = default;
  virtual OSErr WritePacket(AVPacket* packet, int streamIndex, AVRational timeBase) = 0;
};

}  // namespace qtml
