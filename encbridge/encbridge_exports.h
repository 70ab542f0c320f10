/*
 * encbridge_exports.h - the exports of encbridge.so, for code that links it directly
 * (the library itself and its tests). The filter modules never include this: they bind
 * the entry points by name at run time through the types of encbridge.h.
 */
#ifndef ENCBRIDGE_ENCBRIDGE_EXPORTS_H
#define ENCBRIDGE_ENCBRIDGE_EXPORTS_H

#include "encbridge/encbridge.h"

#define ENCBRIDGE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

ENCBRIDGE_API int64_t ff_av_rescale_q(int64_t a, EBRational bq, EBRational cq);
ENCBRIDGE_API EBRational ff_av_d2q(double d, int32_t max);
ENCBRIDGE_API void ff_av_free(void* ptr);
ENCBRIDGE_API void ff_av_freep(void* ptr);
ENCBRIDGE_API EBCodec* ff_avcodec_find_encoder(int32_t id);
ENCBRIDGE_API int32_t ff_avcodec_open(EBCodecContext* avctx, EBCodec* codec);
ENCBRIDGE_API int32_t ff_avcodec_close(EBCodecContext* avctx);
ENCBRIDGE_API int32_t ff_avpicture_get_size(int32_t pix_fmt, int32_t width, int32_t height);
ENCBRIDGE_API EBFrame* ff_avcodec_alloc_frame(void);
ENCBRIDGE_API int32_t ff_avpicture_fill(EBPicture* picture, uint8_t* ptr, int32_t pix_fmt,
                                        int32_t width, int32_t height);
ENCBRIDGE_API int32_t ff_img_convert(EBPicture* dst, int32_t dst_pix_fmt, const EBPicture* src,
                                     int32_t pix_fmt, int32_t width, int32_t height);
ENCBRIDGE_API int32_t ff_avcodec_encode_video(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                              const EBFrame* pict);
ENCBRIDGE_API int32_t ff_avcodec_encode_audio(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                              const int16_t* samples);
ENCBRIDGE_API EBCodec* ff_avcodec_find_decoder(int32_t id);
ENCBRIDGE_API int32_t ff_avcodec_decode_audio(EBCodecContext* avctx, int16_t* samples,
                                              int32_t* frame_size_ptr, uint8_t* buf,
                                              int32_t buf_size);
ENCBRIDGE_API int32_t ff_avcodec_decode_video(EBCodecContext* avctx, EBFrame* picture,
                                              int32_t* got_picture_ptr, uint8_t* buf,
                                              int32_t buf_size);
ENCBRIDGE_API int32_t ff_avcodec_decode_subtitle(EBCodecContext* avctx, EBSubtitle* sub,
                                                 int32_t* got_sub_ptr, const uint8_t* buf,
                                                 int32_t buf_size);
ENCBRIDGE_API void ff_av_register_all(void);
ENCBRIDGE_API void ff_avcodec_register_all(void);
ENCBRIDGE_API EBOutputFormat* ff_guess_format(const char* short_name, const char* filename,
                                              const char* mime_type);
ENCBRIDGE_API EBFormatContext* ff_av_alloc_format_context(void);
ENCBRIDGE_API int32_t ff_av_set_parameters(EBFormatContext* s, EBFormatParameters* ap);
ENCBRIDGE_API int32_t ff_url_fopen(EBByteIOContext** s, const char* filename, int32_t flags);
ENCBRIDGE_API int32_t ff_url_fclose(EBByteIOContext* s);
ENCBRIDGE_API int32_t ff_av_write_header(EBFormatContext* s);
ENCBRIDGE_API int32_t ff_av_write_trailer(EBFormatContext* s);
ENCBRIDGE_API int32_t ff_av_write_frame(EBFormatContext* s, EBPacket* pkt);
ENCBRIDGE_API EBStream* ff_av_new_stream(EBFormatContext* s, int32_t id);
ENCBRIDGE_API void ff_av_destruct_packet_nofree(EBPacket* pkt);
ENCBRIDGE_API int32_t ff_av_open_input_file(EBFormatContext** ic_ptr, const char* filename,
                                            EBInputFormat* fmt, int32_t buf_size,
                                            EBFormatParameters* ap);
ENCBRIDGE_API void ff_av_close_input_file(EBFormatContext* s);
ENCBRIDGE_API int32_t ff_av_find_stream_info(EBFormatContext* ic);
ENCBRIDGE_API int32_t ff_av_read_play(EBFormatContext* s);
ENCBRIDGE_API int32_t ff_av_read_frame(EBFormatContext* s, EBPacket* pkt);
ENCBRIDGE_API double ff_av_q2d(EBRational a);
ENCBRIDGE_API void ff_av_init_packet(EBPacket* pkt);
ENCBRIDGE_API void ff_av_free_packet(EBPacket* pkt);

ENCBRIDGE_API int fnBridgeffMpeg(void);
ENCBRIDGE_API extern int nBridgeffMpeg;

#ifdef __cplusplus
}

// Kept for the library's outward shape; it does nothing.
class ENCBRIDGE_API CBridgeffMpeg {
 public:
  CBridgeffMpeg();
  CBridgeffMpeg& operator=(const CBridgeffMpeg& other);
};
#endif

#endif
