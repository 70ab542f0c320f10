#pragma once
// Owners for FFmpeg objects and small helpers shared by the media source's decoders.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct FfFormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FfCodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FfFrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FfPacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FfSwsFreer {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct FfSwrFreer {
  void operator()(SwrContext* c) const { swr_free(&c); }
};

using FfFormatPtr = std::unique_ptr<AVFormatContext, FfFormatCloser>;
using FfCodecPtr = std::unique_ptr<AVCodecContext, FfCodecCloser>;
using FfFramePtr = std::unique_ptr<AVFrame, FfFrameFreer>;
using FfPacketPtr = std::unique_ptr<AVPacket, FfPacketFreer>;
using FfSwsPtr = std::unique_ptr<SwsContext, FfSwsFreer>;
using FfSwrPtr = std::unique_ptr<SwrContext, FfSwrFreer>;

// Media times of the source are 100-ns units, as DirectShow counts them.
inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;
inline constexpr AVRational kUnitsBase{1, 10'000'000};

std::string FfErrorText(int err);

// Opens `path` for reading one stream (or, with stream -1, all of them). Other streams are
// discarded by the demuxer, so each reader holds only its own packets whatever the interleaving.
// A read blocked on the file (gigabytes of zeros to resync through) gives up once `interrupt`
// answers true.
FfFormatPtr FfOpenInput(const std::string& path, std::string& error,
                        const AVIOInterruptCB* interrupt = nullptr);
// An interrupt callback over a flag (null: never).
int FfFlagSet(void* flag);
void FfKeepOnlyStream(AVFormatContext* fmt, int stream);
FfCodecPtr FfOpenDecoder(const AVStream* st, int threads, std::string& error);

// Formats whose clock may start again midway (joined transport streams): a step back of more
// than 0.1 s, or ahead of more than 10 s, in a stream's decoding time is a restart (the
// thresholds the ffmpeg tool uses), and the stream's times go on from where it was.
// Pictures reordered for B-frames never step back in decoding time.
class CClockFold {
 public:
  static bool Needed(const AVFormatContext* fmt) {
    return (fmt->iformat->flags & AVFMT_TS_DISCONT) != 0;
  }
  // Moves the packet's times by the restarts seen so far (and by this one).
  void Apply(AVPacket& packet, AVRational timeBase);
  void Reset() { *this = CClockFold(); }

 private:
  std::int64_t m_nextDts = AV_NOPTS_VALUE;  // where the stream should go on
  std::int64_t m_offset = 0;
};
