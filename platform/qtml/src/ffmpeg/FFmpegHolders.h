#pragma once
// FFmpeg's objects held by std::unique_ptr. The one definition for the QuickTime layer's
// codecs and muxers and for the graph engine's media source, which sits above this layer and
// reaches it through the header-only target qtml_ffmpeg_holders.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace qtml {

struct SInputContextClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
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

// A demuxer's context, as avformat_open_input made it.
using UInputContext = std::unique_ptr<AVFormatContext, SInputContextClose>;
using UCodecContext = std::unique_ptr<AVCodecContext, SCodecContextFree>;
using UFrame = std::unique_ptr<AVFrame, SFrameFree>;
using UPacket = std::unique_ptr<AVPacket, SPacketFree>;
using UScale = std::unique_ptr<SwsContext, SScaleFree>;
using UResample = std::unique_ptr<SwrContext, SResampleFree>;
using UAudioFifo = std::unique_ptr<AVAudioFifo, SAudioFifoFree>;

}  // namespace qtml
