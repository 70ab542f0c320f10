#pragma once
// Small helpers shared by the media source's decoders, and the owners of FFmpeg's objects
// (the QuickTime layer's, FFmpegHolders.h).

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

#include "FFmpegHolders.h"

using qtml::UCodecContext;
using qtml::UFrame;
using qtml::UInputContext;
using qtml::UPacket;
using qtml::UResample;
using qtml::UScale;

// Media times of the source are 100-ns units, as DirectShow counts them.
inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;
inline constexpr AVRational kUnitsBase{1, 10'000'000};

std::string FfErrorText(int err);

// Opens `path` for reading one stream (or, with stream -1, all of them). Other streams are
// discarded by the demuxer, so each reader holds only its own packets whatever the interleaving.
// A read blocked on the file (gigabytes of zeros to resync through) gives up once `interrupt`
// answers true.
UInputContext FfOpenInput(const std::string& path, std::string& error,
                          const AVIOInterruptCB* interrupt = nullptr);
// An interrupt callback over a flag (null: never).
int FfFlagSet(void* flag);
void FfKeepOnlyStream(AVFormatContext* fmt, int stream);
UCodecContext FfOpenDecoder(const AVStream* st, int threads, std::string& error);

// Formats whose clock may start again midway (joined transport streams): a step back of more
// than 0.1 s, or ahead of more than 10 s, in a stream's decoding time is a restart (the
// thresholds the ffmpeg tool uses), and the stream's times go on from where it was.
// Pictures reordered for B-frames never step back in decoding time. After damage was passed, a
// step ahead is the time lost there, not a restart.
class CClockFold {
 public:
  static bool Needed(const AVFormatContext* fmt) {
    return (fmt->iformat->flags & AVFMT_TS_DISCONT) != 0;
  }
  // Moves the packet's times by the restarts seen so far (and by this one).
  void Apply(AVPacket& packet, AVRational timeBase);
  void Reset() { *this = CClockFold(); }
  // The reader passed damage: the next step ahead is kept.
  void Resynced() { m_resynced = true; }

 private:
  std::int64_t m_nextDts = AV_NOPTS_VALUE;  // where the stream should go on
  std::int64_t m_offset = 0;
  bool m_resynced = false;
};
