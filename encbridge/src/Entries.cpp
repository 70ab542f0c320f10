// Rationals, packets, pictures, releasing records, and the library's outward odds and ends.
#include "BridgeInternal.h"

#include <cstddef>
#include <cstdlib>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace encbridge;

// Callers hand a frame to the picture entries; the planes must lie where a picture's do.
static_assert(offsetof(EBFrame, data) == offsetof(EBPicture, data));
static_assert(offsetof(EBFrame, linesize) == offsetof(EBPicture, linesize));
static_assert(sizeof(EBRational) == 8);
static_assert(EB_PKT_FLAG_KEY == AV_PKT_FLAG_KEY);
static_assert(EB_CODEC_FLAG_GLOBAL_HEADER == AV_CODEC_FLAG_GLOBAL_HEADER);
static_assert(EB_CODEC_FLAG_QSCALE == AV_CODEC_FLAG_QSCALE);
// Format.cpp casts codec types straight to and from AVMediaType without a table, so the values
// have to agree.
static_assert(EB_CODEC_TYPE_VIDEO == AVMEDIA_TYPE_VIDEO &&
              EB_CODEC_TYPE_AUDIO == AVMEDIA_TYPE_AUDIO &&
              EB_CODEC_TYPE_SUBTITLE == AVMEDIA_TYPE_SUBTITLE);
// Timestamps are copied between the two packet types unchanged, so the mark for "no time" must be
// the same number on both sides.
static_assert(EB_NOPTS_VALUE == AV_NOPTS_VALUE);
static_assert(EB_PROFILE_UNKNOWN == FF_PROFILE_UNKNOWN && EB_LEVEL_UNKNOWN == FF_LEVEL_UNKNOWN &&
              EB_PROFILE_MPEG4_SIMPLE == FF_PROFILE_MPEG4_SIMPLE);

namespace {

// One cached converter per thread: callers convert frame after frame of one size.
struct Converter {
  SwsContext* context = nullptr;
  // Runs when the thread ends; sws_freeContext accepts null, which covers a thread that converted
  // nothing.
  ~Converter() { sws_freeContext(context); }
};

thread_local Converter tConverter;

}  // namespace

extern "C" {

// Computes a * bq / cq, rounded to nearest: 1 tick of 1/25 becomes 3600 ticks of 1/90000.
int64_t ff_av_rescale_q(int64_t a, EBRational bq, EBRational cq) {
  return av_rescale_q(a, AVRational{bq.num, bq.den}, AVRational{cq.num, cq.den});
}

EBRational ff_av_d2q(double d, int32_t max) {
  AVRational q = av_d2q(d, max);
  return EBRational{q.num, q.den};
}

double ff_av_q2d(EBRational a) { return static_cast<double>(a.num) / static_cast<double>(a.den); }

// The registered kind picks the release, and a pointer with no record goes to av_free, so plain
// library memory can come through here too.
void ff_av_free(void* ptr) {
  if (!ptr) return;
  switch (RecordKind(ptr)) {
    case Kind::FormatContext:
      ReleaseFormatContext(static_cast<EBFormatContext*>(ptr));
      break;
    case Kind::Stream:
      ReleaseStream(static_cast<EBStream*>(ptr));
      break;
    case Kind::CodecContext:
      ReleaseCodecContext(static_cast<EBCodecContext*>(ptr));
      break;
    case Kind::ByteIO:
      ReleaseByteIO(static_cast<EBByteIOContext*>(ptr), nullptr);
      break;
    case Kind::Frame:
      // Unregistering comes before the free, so that memory handed out again at this address is
      // not taken for a frame.
      UnregisterRecord(ptr);
      std::free(ptr);
      break;
    case Kind::OwnedFrame:
    case Kind::Codec:
    case Kind::OutputFormat:
    case Kind::InputFormat:
      break;  // the bridge's own
    case Kind::None:
      av_free(ptr);
      break;
  }
}

// Takes the address of a pointer. The slot is cleared before the release, because it may lie
// inside the very record being freed.
void ff_av_freep(void* ptr) {
  if (!ptr) return;
  void** slot = static_cast<void**>(ptr);
  void* value = *slot;
  *slot = nullptr;
  ff_av_free(value);
}

void ff_av_register_all(void) {}  // the current libraries know their formats and codecs
void ff_avcodec_register_all(void) {}

void ff_av_destruct_packet_nofree(EBPacket* pkt) {
  if (!pkt) return;
  pkt->data = nullptr;
  pkt->size = 0;
}

// Leaves data and size as they are; the caller sets those.
void ff_av_init_packet(EBPacket* pkt) {
  if (!pkt) return;
  pkt->pts = EB_NOPTS_VALUE;
  pkt->dts = EB_NOPTS_VALUE;
  pkt->pos = -1;
  pkt->duration = 0;
  pkt->flags = 0;
  pkt->stream_index = 0;
  // The default destructor just forgets the bytes, which stay the caller's. ff_av_read_frame
  // installs one that frees.
  pkt->destruct = ff_av_destruct_packet_nofree;
}

void ff_av_free_packet(EBPacket* pkt) {
  if (pkt && pkt->destruct) pkt->destruct(pkt);
}

// Alignment 1 means rows without padding: 640x480 in planar 4:2:0 takes 460800 bytes.
int32_t ff_avpicture_get_size(int32_t pix_fmt, int32_t width, int32_t height) {
  return av_image_get_buffer_size(PixelFormatFromOld(pix_fmt), width, height, 1);
}

int32_t ff_avpicture_fill(EBPicture* picture, uint8_t* ptr, int32_t pix_fmt, int32_t width,
                          int32_t height) {
  if (!picture) return AVERROR(EINVAL);
  // Points the planes into ptr without copying, so ptr must outlive the picture. The alignment
  // must match ff_avpicture_get_size, or the planes would run past the size it gave.
  return av_image_fill_arrays(picture->data, picture->linesize, ptr, PixelFormatFromOld(pix_fmt),
                              width, height, 1);
}

int32_t ff_img_convert(EBPicture* dst, int32_t dst_pix_fmt, const EBPicture* src, int32_t pix_fmt,
                       int32_t width, int32_t height) {
  AVPixelFormat to = PixelFormatFromOld(dst_pix_fmt);
  AVPixelFormat from = PixelFormatFromOld(pix_fmt);
  if (!dst || !src || to == AV_PIX_FMT_NONE || from == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
    return -1;
  // Returns the same context while sizes and formats match, otherwise frees the old one and builds
  // another. The result must therefore be stored even when it is null.
  tConverter.context = sws_getCachedContext(tConverter.context, width, height, from, width, height,
                                            to, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!tConverter.context) return -1;
  int lines =
      sws_scale(tConverter.context, src->data, src->linesize, 0, height, dst->data, dst->linesize);
  return lines == height ? 0 : -1;
}

int fnBridgeffMpeg(void) { return 42; }

int nBridgeffMpeg = 0;

}  // extern "C"

CBridgeffMpeg::CBridgeffMpeg() {}

CBridgeffMpeg& CBridgeffMpeg::operator=(const CBridgeffMpeg&) { return *this; }
