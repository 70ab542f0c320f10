/*
 * Opens media files and decoders through FFmpeg and straightens packet times. The functions that
 * open something return an owning pointer, or null with the reason in error. CClockFold keeps one
 * stream's running offset, so Apply needs that stream's packets in the order they were read.
 */
#include "FfUtil.h"

std::string FfErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof(text));
  return text;
}

int FfFlagSet(void* flag) {
  return flag != nullptr && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

UInputContext FfOpenInput(const std::string& path, std::string& error,
                          const AVIOInterruptCB* interrupt) {
  // Allocated here because the interrupt callback must be in place before avformat_open_input
  // starts to read.
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    error = "out of memory";
    return nullptr;
  }
  if (interrupt) raw->interrupt_callback = *interrupt;
  // Named as a file, so that a name that reads like another protocol's address ("http:x",
  // "concat:a|b") is still the file of that name.
  const std::string url = "file:" + path;
  int err = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
  if (err < 0) {
    error = FfErrorText(err);
    return nullptr;
  }
  // Owned only from here: avformat_open_input frees the context itself when it fails.
  UInputContext fmt(raw);
  err = avformat_find_stream_info(fmt.get(), nullptr);
  if (err < 0) {
    error = FfErrorText(err);
    return nullptr;
  }
  return fmt;
}

void FfKeepOnlyStream(AVFormatContext* fmt, int stream) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

UCodecContext FfOpenDecoder(const AVStream* st, int threads, std::string& error) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    error = std::string("no decoder for ") + avcodec_get_name(st->codecpar->codec_id);
    return nullptr;
  }
  UCodecContext ctx(avcodec_alloc_context3(codec));
  if (!ctx) {
    error = "out of memory";
    return nullptr;
  }
  int err = avcodec_parameters_to_context(ctx.get(), st->codecpar);
  if (err >= 0) {
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    err = avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (err < 0) {
    error = std::string("cannot open the ") + codec->name + " decoder: " + FfErrorText(err);
    return nullptr;
  }
  return ctx;
}

// With a 1/90000 time base the limits are 9000 back and 900000 ahead. If 900000 is expected and 0
// arrives, delta is -900000, so the offset grows by 900000 and this packet lands on 900000. A
// packet without a decoding time is moved by the present offset but cannot show a restart.
void CClockFold::Apply(AVPacket& packet, AVRational timeBase) {
  if (packet.pts != AV_NOPTS_VALUE) packet.pts += m_offset;
  if (packet.dts == AV_NOPTS_VALUE) return;
  packet.dts += m_offset;
  if (m_nextDts != AV_NOPTS_VALUE) {
    const std::int64_t back = av_rescale_q(AV_TIME_BASE / 10, AV_TIME_BASE_Q, timeBase);
    const std::int64_t ahead = av_rescale_q(10LL * AV_TIME_BASE, AV_TIME_BASE_Q, timeBase);
    const std::int64_t delta = packet.dts - m_nextDts;
    if (delta < -back || (delta > ahead && !m_resynced)) {
      m_offset -= delta;
      packet.dts -= delta;
      if (packet.pts != AV_NOPTS_VALUE) packet.pts -= delta;
    }
  }
  m_resynced = false;
  m_nextDts = packet.dts + (packet.duration > 0 ? packet.duration : 0);
}
