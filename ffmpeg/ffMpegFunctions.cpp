// The free functions: each runs its entry point through the process-wide bridge, held for
// the length of the call, or answers its zero result.
#include "ffmpeg/ffMpegBridge.h"

namespace {

template <typename Fn, typename Result, typename... Args>
Result Forward(Fn CffMpegBridge::Entries::*slot, Result zero, Args... args) {
  StffMpegBridgeCall call;
  CffMpegBridge* bridge = call.Bridge();
  if (!bridge || !bridge->Bind()) return zero;
  return (bridge->Bound().*slot)(args...);
}

template <typename Fn, typename... Args>
void ForwardVoid(Fn CffMpegBridge::Entries::*slot, Args... args) {
  StffMpegBridgeCall call;
  CffMpegBridge* bridge = call.Bridge();
  if (!bridge || !bridge->Bind()) return;
  (bridge->Bound().*slot)(args...);
}

using E = CffMpegBridge::Entries;

}  // namespace

int64_t ff_av_rescale_q(int64_t a, EBRational bq, EBRational cq) {
  return Forward(&E::ff_av_rescale_q, int64_t{0}, a, bq, cq);
}

EBRational ff_av_d2q(double d, int32_t max) {
  return Forward(&E::ff_av_d2q, EBRational{0, 0}, d, max);
}

void ff_av_free(void* ptr) { ForwardVoid(&E::ff_av_free, ptr); }

void ff_av_freep(void* ptr) { ForwardVoid(&E::ff_av_freep, ptr); }

EBCodec* ff_avcodec_find_encoder(int32_t id) {
  return Forward(&E::ff_avcodec_find_encoder, static_cast<EBCodec*>(nullptr), id);
}

int32_t ff_avcodec_open(EBCodecContext* avctx, EBCodec* codec) {
  return Forward(&E::ff_avcodec_open, int32_t{0}, avctx, codec);
}

int32_t ff_avcodec_close(EBCodecContext* avctx) {
  return Forward(&E::ff_avcodec_close, int32_t{0}, avctx);
}

int32_t ff_avpicture_get_size(int32_t pix_fmt, int32_t width, int32_t height) {
  return Forward(&E::ff_avpicture_get_size, int32_t{0}, pix_fmt, width, height);
}

EBFrame* ff_avcodec_alloc_frame() {
  return Forward(&E::ff_avcodec_alloc_frame, static_cast<EBFrame*>(nullptr));
}

int32_t ff_avpicture_fill(EBPicture* picture, uint8_t* ptr, int32_t pix_fmt, int32_t width,
                          int32_t height) {
  return Forward(&E::ff_avpicture_fill, int32_t{0}, picture, ptr, pix_fmt, width, height);
}

int32_t ff_img_convert(EBPicture* dst, int32_t dst_pix_fmt, const EBPicture* src, int32_t pix_fmt,
                       int32_t width, int32_t height) {
  return Forward(&E::ff_img_convert, int32_t{0}, dst, dst_pix_fmt, src, pix_fmt, width, height);
}

int32_t ff_avcodec_encode_video(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const EBFrame* pict) {
  return Forward(&E::ff_avcodec_encode_video, int32_t{0}, avctx, buf, buf_size, pict);
}

int32_t ff_avcodec_encode_audio(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const int16_t* samples) {
  return Forward(&E::ff_avcodec_encode_audio, int32_t{0}, avctx, buf, buf_size, samples);
}

void ff_av_register_all() { ForwardVoid(&E::ff_av_register_all); }

EBOutputFormat* ff_guess_format(const char* short_name, const char* filename,
                                const char* mime_type) {
  return Forward(&E::ff_guess_format, static_cast<EBOutputFormat*>(nullptr), short_name, filename,
                 mime_type);
}

EBFormatContext* ff_av_alloc_format_context() {
  return Forward(&E::ff_av_alloc_format_context, static_cast<EBFormatContext*>(nullptr));
}

int32_t ff_av_set_parameters(EBFormatContext* s, EBFormatParameters* ap) {
  return Forward(&E::ff_av_set_parameters, int32_t{0}, s, ap);
}

int32_t ff_url_fopen(EBByteIOContext** s, const char* filename, int32_t flags) {
  return Forward(&E::ff_url_fopen, int32_t{0}, s, filename, flags);
}

int32_t ff_url_fclose(EBByteIOContext* s) { return Forward(&E::ff_url_fclose, int32_t{0}, s); }

int32_t ff_av_write_header(EBFormatContext* s) {
  return Forward(&E::ff_av_write_header, int32_t{0}, s);
}

int32_t ff_av_write_trailer(EBFormatContext* s) {
  return Forward(&E::ff_av_write_trailer, int32_t{0}, s);
}

int32_t ff_av_write_frame(EBFormatContext* s, EBPacket* pkt) {
  return Forward(&E::ff_av_write_frame, int32_t{0}, s, pkt);
}

EBStream* ff_av_new_stream(EBFormatContext* s, int32_t id) {
  return Forward(&E::ff_av_new_stream, static_cast<EBStream*>(nullptr), s, id);
}

void ff_av_init_packet(EBPacket* pkt) { ForwardVoid(&E::ff_av_init_packet, pkt); }
