/*
 * encbridge.h - the records and entry points that cross encbridge.so.
 *
 * The callers (the FFmpeg exporter and the tests) know FFmpeg only through this header.
 * The records keep the field names and meanings of the encoder interface the system was
 * written against; the bridge maps them onto the FFmpeg it links.
 *
 * Who allocates and who frees:
 *   - format context   ff_av_alloc_format_context   -> ff_av_free
 *                      (ff_av_open_input_file       -> ff_av_close_input_file)
 *   - stream           ff_av_new_stream             -> ff_av_freep(&ctx->streams[i])
 *   - codec context    made with its stream         -> ff_av_freep(&stream->codec)
 *   - byte I/O context ff_url_fopen                 -> ff_url_fclose
 *   - frame            ff_avcodec_alloc_frame       -> ff_av_free
 *   - codec, output and input formats are the bridge's own and are never freed by callers.
 *   - packets and pictures belong to the caller; a packet filled by ff_av_read_frame is
 *     released with ff_av_free_packet.
 * Every record the bridge allocates carries a `bridge_tag`; ff_av_free and ff_av_freep
 * release the objects behind a tagged record and hand any other pointer to av_free.
 * ff_av_free on a format context also releases whatever the caller left behind: stream
 * records and codec contexts not yet freed, and a byte I/O context not yet closed.
 *
 * Codec context fields that the current encoders keep only as private options are passed
 * to the chosen encoder by their current names when ff_avcodec_open runs; an encoder that
 * lacks the option ignores it:
 *   me_method (1 zero, 5 EPZS, 6 X1) -> "motion_est"; other methods are ignored
 *   lmin, lmax                      -> "lmin", "lmax"
 *   rc_eq                           -> "rc_eq" (null: the encoder's default)
 *   rc_qsquish                      -> "qsquish"
 *   rc_buffer_aggressivity          -> "rc_buf_aggressivity"
 *   rc_initial_cplx                 -> "rc_init_cplx"
 *   pre_me                          -> "mepre"
 *   me_penalty_compensation         -> "mepc"
 *   scenechange_threshold           -> "sc_threshold"
 *   frame_skip_threshold/factor/exp -> "skip_threshold", "skip_factor", "skip_exp"
 *   error_rate                      -> "error_rate"
 *   intra_quant_bias, inter_quant_bias -> "ibias", "pbias" (EB_DEFAULT_QUANT_BIAS: not passed)
 * Ignored, since no current encoder has them: me_threshold, mb_threshold.
 * The remaining fields are fields of the current codec context and are copied as they are.
 *
 * Time stamps: the callers give frames none. The bridge numbers video frames itself (one
 * tick of the codec's time base per frame) and audio by the samples it has fed. After each
 * encode call coded_frame->pts and coded_frame->key_frame describe the packet returned.
 * Every frame given is sent to the encoder; its packets wait in a queue and come back in
 * order, one per call, so a call may return an earlier frame's packet, and calls with a
 * null frame (the flush) return the rest. A buffer too small for the next packet gives
 * AVERROR(ENOSPC) and leaves it queued (the frame was taken all the same).
 *
 * FFmpeg's own log is kept quiet in every host: the bridge prints nothing and keeps, per
 * thread, the last error lines for ff_av_log_get_last.
 */
#ifndef ENCBRIDGE_ENCBRIDGE_H
#define ENCBRIDGE_ENCBRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EB_NOPTS_VALUE ((int64_t)UINT64_C(0x8000000000000000))
#define EB_MAX_STREAMS 20

/* Media types. */
#define EB_CODEC_TYPE_UNKNOWN (-1)
#define EB_CODEC_TYPE_VIDEO 0
#define EB_CODEC_TYPE_AUDIO 1
#define EB_CODEC_TYPE_SUBTITLE 3

/* Codec ids the system uses (the numbers are those of the interface it was written for). */
#define EB_CODEC_ID_NONE 0
#define EB_CODEC_ID_MPEG1VIDEO 1
#define EB_CODEC_ID_MPEG2VIDEO 2
#define EB_CODEC_ID_MPEG4 12
#define EB_CODEC_ID_PCM_S16LE 0x10000
#define EB_CODEC_ID_MP2 0x15000
#define EB_CODEC_ID_MP3 0x15001
#define EB_CODEC_ID_AAC 0x15002

/*
 * Pixel formats: the old enumeration. Its numbers mean other formats in the current FFmpeg;
 * every entry that takes or gives a pixel format translates through this table:
 *   old  name            current format
 *    0   YUV420P         yuv420p
 *    1   YUYV422         yuyv422
 *    2   RGB24           rgb24
 *    3   BGR24           bgr24
 *    4   YUV422P         yuv422p
 *    5   YUV444P         yuv444p
 *    6   RGB32           bgra (32-bit, native-endian 0xAARRGGBB)
 *    7   YUV410P         yuv410p
 *    8   YUV411P         yuv411p
 *    9   RGB565          rgb565 (native-endian)
 *   10   RGB555          rgb555 (native-endian)
 *   11   GRAY8           gray
 *   12   MONOWHITE       monow
 *   13   MONOBLACK       monob
 *   14   PAL8            pal8
 *   15   YUVJ420P        yuvj420p
 *   16   YUVJ422P        yuvj422p
 *   17   YUVJ444P        yuvj444p
 *   20   UYVY422         uyvy422
 * Any other number, and any current format without an old number, is EB_PIX_FMT_NONE.
 */
#define EB_PIX_FMT_NONE (-1)
#define EB_PIX_FMT_YUV420P 0
#define EB_PIX_FMT_YUYV422 1
#define EB_PIX_FMT_RGB24 2
#define EB_PIX_FMT_BGR24 3
#define EB_PIX_FMT_YUV422P 4
#define EB_PIX_FMT_YUV444P 5
#define EB_PIX_FMT_RGB32 6
#define EB_PIX_FMT_YUV410P 7
#define EB_PIX_FMT_YUV411P 8
#define EB_PIX_FMT_RGB565 9
#define EB_PIX_FMT_RGB555 10
#define EB_PIX_FMT_GRAY8 11
#define EB_PIX_FMT_MONOWHITE 12
#define EB_PIX_FMT_MONOBLACK 13
#define EB_PIX_FMT_PAL8 14
#define EB_PIX_FMT_YUVJ420P 15
#define EB_PIX_FMT_YUVJ422P 16
#define EB_PIX_FMT_YUVJ444P 17
#define EB_PIX_FMT_UYVY422 20

/* Sample formats of the old interface; the encoders' inputs are 16-bit. */
#define EB_SAMPLE_FMT_S16 1

/* Codec context flags (same bits as the current ones). */
#define EB_CODEC_FLAG_QSCALE 0x0002
#define EB_CODEC_FLAG_GLOBAL_HEADER 0x00400000

#define EB_ME_ZERO 1
#define EB_ME_EPZS 5
#define EB_ME_X1 6
#define EB_DEFAULT_QUANT_BIAS 999999
#define EB_PROFILE_UNKNOWN (-99) /* the encoder's own choice, and likewise for the level */
#define EB_LEVEL_UNKNOWN (-99)
#define EB_PROFILE_MPEG4_SIMPLE 0

/* Format context flags: the movie atom before the media data, where the muxer writes one
   (MP4, MOV: FFmpeg's "faststart"), so that the file plays while it loads. */
#define EB_FMT_FLAG_MOVIE_FIRST 0x00010000

/* Packet flags. */
#define EB_PKT_FLAG_KEY 0x0001

/* ff_url_fopen flags. */
#define EB_URL_RDONLY 0
#define EB_URL_WRONLY 1
#define EB_URL_RDWR 2

/* Record tags, set by the bridge in the records it allocates. */
#define EB_TAG_FORMAT_CONTEXT 0x45424643u /* 'EBFC' */
#define EB_TAG_STREAM 0x45425354u         /* 'EBST' */
#define EB_TAG_CODEC_CONTEXT 0x45424343u  /* 'EBCC' */
#define EB_TAG_BYTE_IO 0x4542494Fu        /* 'EBIO' */
#define EB_TAG_FRAME 0x45424652u          /* 'EBFR' */
#define EB_TAG_CODEC 0x4542434Fu          /* 'EBCO' */
#define EB_TAG_OUTPUT_FORMAT 0x45424F46u  /* 'EBOF' */
#define EB_TAG_INPUT_FORMAT 0x45424946u   /* 'EBIF' */

typedef struct EBRational {
  int32_t num;
  int32_t den;
} EBRational;

/* Picture planes; the leading part of every frame, so a frame may be used as a picture. */
typedef struct EBPicture {
  uint8_t* data[4];
  int32_t linesize[4];
} EBPicture;

typedef struct EBFrame {
  uint8_t* data[4];
  int32_t linesize[4];
  int32_t key_frame; /* 1 when the packet last returned is a key frame */
  int32_t pict_type;
  int64_t pts; /* in the codec's time base; EB_NOPTS_VALUE when unknown */
  int32_t coded_picture_number;
  int32_t quality;
  uint32_t bridge_tag;
  void* bridge_internal;
} EBFrame;

typedef struct EBPacket EBPacket;
struct EBPacket {
  int64_t pts;
  int64_t dts;
  uint8_t* data;
  int32_t size;
  int32_t stream_index;
  int32_t flags;
  int32_t duration; /* in the stream's time base; 0: the bridge uses the encoder's */
  void (*destruct)(EBPacket*);
  void* priv;
  int64_t pos;
};

typedef struct EBCodec {
  uint32_t bridge_tag;
  const char* name;
  int32_t type;
  int32_t id;
  int32_t capabilities;
  const int32_t* pix_fmts;              /* old numbers, ended by EB_PIX_FMT_NONE; null: any */
  const int32_t* supported_samplerates; /* ended by 0; null: any */
  void* bridge_internal;
} EBCodec;

typedef struct EBCodecContext {
  uint32_t bridge_tag;
  int32_t codec_type;
  int32_t codec_id;
  int32_t bit_rate;
  int32_t bit_rate_tolerance;
  int32_t flags;
  EBRational time_base; /* written back by ff_avcodec_open with the time base in use */
  int32_t width;
  int32_t height;
  int32_t gop_size;
  int32_t pix_fmt; /* old number */
  EBRational sample_aspect_ratio;
  int32_t sample_rate;
  int32_t channels;
  int32_t sample_fmt; /* of the caller's samples: always 16-bit */
  int32_t frame_size; /* samples per channel per audio frame, after ff_avcodec_open */
  int32_t frame_number;
  int32_t max_b_frames;
  int32_t mb_decision;
  float qcompress;
  float qblur;
  int32_t qmin;
  int32_t qmax;
  int32_t max_qdiff;
  int32_t lmin;
  int32_t lmax;
  int32_t mb_lmin;
  int32_t mb_lmax;
  const char* rc_eq; /* borrowed; copied when the codec is opened */
  float rc_qsquish;
  int32_t rc_max_rate;
  int32_t rc_min_rate;
  int32_t rc_buffer_size;
  int32_t rc_initial_buffer_occupancy;
  float rc_buffer_aggressivity;
  float rc_initial_cplx;
  float i_quant_factor;
  float i_quant_offset;
  float b_quant_factor;
  float b_quant_offset;
  int32_t intra_quant_bias;
  int32_t inter_quant_bias;
  uint16_t* intra_matrix; /* 64 entries, borrowed; copied when the codec is opened */
  uint16_t* inter_matrix;
  int32_t me_method;
  int32_t pre_me;
  int32_t me_range;
  int32_t me_threshold;
  int32_t mb_threshold;
  int32_t me_penalty_compensation;
  int32_t intra_dc_precision;
  int32_t scenechange_threshold;
  int32_t frame_skip_threshold;
  int32_t frame_skip_factor;
  int32_t frame_skip_exp;
  int32_t strict_std_compliance;
  int32_t error_rate;
  int32_t workaround_bugs;
  int32_t thread_count;
  int32_t profile; /* as the stream signals it: MPEG-4's profile, its level (4 for 4a) */
  int32_t level;
  uint8_t* extradata; /* the encoder's, valid while the codec is open */
  int32_t extradata_size;
  EBFrame* coded_frame; /* the bridge's; describes the packet last returned */
  const EBCodec* codec; /* set by ff_avcodec_open */
  void* bridge_internal;
} EBCodecContext;

typedef struct EBStream {
  uint32_t bridge_tag;
  int32_t index;
  int32_t id;
  EBCodecContext* codec;
  EBRational r_frame_rate;
  EBRational time_base; /* the muxer's, known after ff_av_write_header */
  int64_t start_time;
  int64_t duration;
  int64_t nb_frames;
  char language[4]; /* ISO 639 three-letter code, written with the header; empty: none */
  void* bridge_internal;
} EBStream;

typedef struct EBByteIOContext {
  uint32_t bridge_tag;
  int32_t write_flag;
  int32_t error;
  void* bridge_internal;
} EBByteIOContext;

typedef struct EBOutputFormat {
  uint32_t bridge_tag;
  const char* name;
  const char* long_name;
  const char* mime_type;
  const char* extensions;
  int32_t audio_codec; /* default codec ids, old numbers */
  int32_t video_codec;
  int32_t flags;
  void* bridge_internal;
} EBOutputFormat;

typedef struct EBInputFormat {
  uint32_t bridge_tag;
  const char* name;
  const char* long_name;
  int32_t flags;
  void* bridge_internal;
} EBInputFormat;

/* Parameters of the old interface; the current muxers and demuxers take none of them. */
typedef struct EBFormatParameters {
  EBRational time_base;
  int32_t sample_rate;
  int32_t channels;
  int32_t width;
  int32_t height;
  int32_t pix_fmt;
} EBFormatParameters;

typedef struct EBSubtitle {
  uint16_t format;
  uint32_t start_display_time; /* ms, relative to the packet */
  uint32_t end_display_time;
  uint32_t num_rects;
  int64_t pts;
} EBSubtitle;

typedef struct EBFormatContext {
  uint32_t bridge_tag;
  EBInputFormat* iformat;
  EBOutputFormat* oformat;
  EBByteIOContext* pb;
  uint32_t nb_streams;
  EBStream* streams[EB_MAX_STREAMS];
  char filename[1024];
  int64_t timestamp;
  int64_t start_time;
  int64_t duration; /* microseconds */
  int32_t bit_rate;
  int32_t preload;     /* microseconds; the muxer's "preload" option where it has one */
  int32_t max_delay;   /* microseconds */
  int32_t loop_output; /* -1 no looping; the muxer's "loop" option where it has one */
  int32_t flags;
  void* bridge_internal;
} EBFormatContext;

/* The entry points' types, PFN_<name>, as a caller binds them by name. */
#define EB_BOUND(ret, name, params, args) typedef ret(*PFN_##name) params;
#define EB_EXPORTED(ret, name, params) typedef ret(*PFN_##name) params;
#include "encbridge/encbridge_entries.inc"

#ifdef __cplusplus
}
#endif

#endif
