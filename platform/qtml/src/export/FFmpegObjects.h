#pragma once
// FFmpeg's objects held by std::unique_ptr, and FFmpeg's errors as QuickTime results.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "movie/FileErrors.h"
#include "qtml/QTTypes.h"

#include <memory>

namespace qtml {

// Above this, a negative result of FFmpeg's is one of its own tags rather than an errno.
constexpr int kLastErrno = 4095;

struct SCodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SFrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SResampleFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SAudioFifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using UCodecContext = std::unique_ptr<AVCodecContext, SCodecContextFree>;
using UFrame = std::unique_ptr<AVFrame, SFrameFree>;
using UPacket = std::unique_ptr<AVPacket, SPacketFree>;
using UScale = std::unique_ptr<SwsContext, SScaleFree>;
using UResample = std::unique_ptr<SwrContext, SResampleFree>;
using UAudioFifo = std::unique_ptr<AVAudioFifo, SAudioFifoFree>;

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
