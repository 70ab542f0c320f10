// Codec contexts: opening with the old fields mapped onto the current encoder, encoding
// with send/receive one packet per call, and the decoding entry points.
#include "BridgeInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace encbridge {
namespace {

// MPEG-4 Part 2 codes the time base in 16 bits.
constexpr int kMpeg4MaxTimeBase = 65535;

// The record goes into the table of live records before anyone sees it, because ff_av_free looks
// pointers up there. Caller frames and a codec context's own coded frame carry the same
// bridge_tag; the kind in the table is what tells them apart, and ff_av_free leaves an OwnedFrame
// alone.
EBFrame* MakeFrame(Kind kind) {
  auto* frame = static_cast<EBFrame*>(std::calloc(1, sizeof(EBFrame)));
  if (!frame) return nullptr;
  if (!RegisterRecord(frame, kind)) {
    std::free(frame);
    return nullptr;
  }
  frame->bridge_tag = EB_TAG_FRAME;
  frame->key_frame = 1;
  frame->pts = EB_NOPTS_VALUE;
  return frame;
}

// The address leaves the table before the memory is freed, so that a later allocation at the same
// address is not taken for a live record.
void ReleaseFrame(EBFrame* frame) {
  UnregisterRecord(frame);
  std::free(frame);
}

// The defaults of a fresh context of the old interface: the current generic defaults for the
// fields that remain, the old defaults for those that became encoder options.
void SetDefaults(EBCodecContext* c) {
  AVCodecContext* d = avcodec_alloc_context3(nullptr);
  // These cannot stay at calloc's zeros: a zero codec_type would mean video and a zero pix_fmt
  // would mean YUV420P.
  c->codec_type = EB_CODEC_TYPE_UNKNOWN;
  c->codec_id = EB_CODEC_ID_NONE;
  c->pix_fmt = EB_PIX_FMT_NONE;
  c->sample_fmt = EB_SAMPLE_FMT_S16;
  // 0/1 marks a time base not yet set. UsableTimeBase passes it through unchanged, and for audio
  // Configure then replaces it with one tick per sample.
  c->time_base = EBRational{0, 1};
  c->sample_aspect_ratio = EBRational{0, 1};
  if (d) {
    c->bit_rate = static_cast<int32_t>(d->bit_rate);
    c->bit_rate_tolerance = d->bit_rate_tolerance;
    c->flags = d->flags;
    c->gop_size = d->gop_size;
    c->max_b_frames = d->max_b_frames;
    c->mb_decision = d->mb_decision;
    c->qcompress = d->qcompress;
    c->qblur = d->qblur;
    c->qmin = d->qmin;
    c->qmax = d->qmax;
    c->max_qdiff = d->max_qdiff;
    c->mb_lmin = d->mb_lmin;
    c->mb_lmax = d->mb_lmax;
    c->rc_max_rate = static_cast<int32_t>(d->rc_max_rate);
    c->rc_min_rate = static_cast<int32_t>(d->rc_min_rate);
    c->rc_buffer_size = d->rc_buffer_size;
    c->rc_initial_buffer_occupancy = d->rc_initial_buffer_occupancy;
    c->i_quant_factor = d->i_quant_factor;
    c->i_quant_offset = d->i_quant_offset;
    c->b_quant_factor = d->b_quant_factor;
    c->b_quant_offset = d->b_quant_offset;
    c->me_range = d->me_range;
    c->intra_dc_precision = d->intra_dc_precision;
    c->strict_std_compliance = d->strict_std_compliance;
    c->workaround_bugs = d->workaround_bugs;
    c->thread_count = d->thread_count;
    c->profile = d->profile;
    c->level = d->level;
    avcodec_free_context(&d);
  }
  c->me_method = EB_ME_EPZS;
  // The limits are quantisers 2 and 31 in FFmpeg's lambda units, 118 to the quantiser step: 236
  // and 3658.
  c->lmin = 2 * FF_QP2LAMBDA;
  c->lmax = 31 * FF_QP2LAMBDA;
  c->rc_buffer_aggressivity = 1.0f;
  // The marker value makes CollectVideoOptions leave the bias out, so that the encoder keeps its
  // own; a zero here would be passed on as a real bias.
  c->intra_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->inter_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->me_penalty_compensation = 256;
}

void SetInt(AVDictionary** options, const char* name, int64_t value) {
  av_dict_set_int(options, name, value, 0);
}

// Nine significant digits are enough to carry a 32-bit float through text and back unchanged.
void SetFloat(AVDictionary** options, const char* name, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  av_dict_set(options, name, text, 0);
}

// Old fields that the current encoders keep as private options (see encbridge.h).
void CollectVideoOptions(const EBCodecContext* c, AVDictionary** options) {
  // A method with no current name gives null and the option is not set at all, which leaves the
  // encoder's default in force.
  const char* method = c->me_method == EB_ME_ZERO   ? "zero"
                       : c->me_method == EB_ME_EPZS ? "epzs"
                       : c->me_method == EB_ME_X1   ? "xone"
                                                    : nullptr;
  if (method) av_dict_set(options, "motion_est", method, 0);
  SetInt(options, "lmin", c->lmin);
  SetInt(options, "lmax", c->lmax);
  if (c->rc_eq) av_dict_set(options, "rc_eq", c->rc_eq, 0);
  SetFloat(options, "qsquish", c->rc_qsquish);
  SetFloat(options, "rc_buf_aggressivity", c->rc_buffer_aggressivity);
  SetFloat(options, "rc_init_cplx", c->rc_initial_cplx);
  SetInt(options, "mepre", c->pre_me);
  SetInt(options, "mepc", c->me_penalty_compensation);
  SetInt(options, "sc_threshold", c->scenechange_threshold);
  SetInt(options, "skip_threshold", c->frame_skip_threshold);
  SetInt(options, "skip_factor", c->frame_skip_factor);
  SetInt(options, "skip_exp", c->frame_skip_exp);
  SetInt(options, "error_rate", c->error_rate);
  if (c->intra_quant_bias != EB_DEFAULT_QUANT_BIAS) SetInt(options, "ibias", c->intra_quant_bias);
  if (c->inter_quant_bias != EB_DEFAULT_QUANT_BIAS) SetInt(options, "pbias", c->inter_quant_bias);
}

// The codec context frees its matrices with av_free when it is itself freed, so it must get an
// av_malloc copy, never the caller's borrowed pointer. Null stays null and means the encoder's
// default matrix.
uint16_t* CopyMatrix(const uint16_t* matrix) {
  if (!matrix) return nullptr;
  auto* copy = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
  if (copy) std::memcpy(copy, matrix, 64 * sizeof(uint16_t));
  return copy;
}

// Reduces the caller's time base and, for MPEG-4, brings both terms within 16 bits by the nearest
// fraction. 333333/10000000 becomes 1/30, and 1/90000 becomes 1/65535. The result can differ from
// what was asked, which is why ff_avcodec_open writes the time base in use back to the record.
AVRational UsableTimeBase(const EBCodecContext* c, AVCodecID id) {
  AVRational tb{c->time_base.num, c->time_base.den};
  if (tb.num <= 0 || tb.den <= 0) return tb;
  av_reduce(&tb.num, &tb.den, tb.num, tb.den, INT32_MAX);
  if (id == AV_CODEC_ID_MPEG4 && (tb.den > kMpeg4MaxTimeBase || tb.num > kMpeg4MaxTimeBase)) {
    av_reduce(&tb.num, &tb.den, c->time_base.num, c->time_base.den, kMpeg4MaxTimeBase);
    // A very fine time base can round to zero: 1/200000 is nearer to 0 than to 1/65535. The finest
    // step that fits stands in for it.
    if (tb.num == 0) tb = AVRational{1, kMpeg4MaxTimeBase};
  }
  return tb;
}

bool SupportsSampleFormat(const AVCodec* codec, AVSampleFormat format) {
  // A null list means the encoder states no restriction. Configure relies on this answer: it reads
  // sample_fmts[0] only after a false, when the list is known to exist.
  if (!codec->sample_fmts) return true;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

void CopyEncoderFields(const EBCodecContext* c, AVCodecContext* a) {
  a->bit_rate = c->bit_rate;
  a->bit_rate_tolerance = c->bit_rate_tolerance;
  a->flags = c->flags;
  a->gop_size = c->gop_size;
  a->max_b_frames = c->max_b_frames;
  a->mb_decision = c->mb_decision;
  a->qcompress = c->qcompress;
  a->qblur = c->qblur;
  a->qmin = c->qmin;
  a->qmax = c->qmax;
  a->max_qdiff = c->max_qdiff;
  a->mb_lmin = c->mb_lmin;
  a->mb_lmax = c->mb_lmax;
  a->rc_max_rate = c->rc_max_rate;
  a->rc_min_rate = c->rc_min_rate;
  a->rc_buffer_size = c->rc_buffer_size;
  a->rc_initial_buffer_occupancy = c->rc_initial_buffer_occupancy;
  a->i_quant_factor = c->i_quant_factor;
  a->i_quant_offset = c->i_quant_offset;
  a->b_quant_factor = c->b_quant_factor;
  a->b_quant_offset = c->b_quant_offset;
  a->me_range = c->me_range;
  a->intra_dc_precision = c->intra_dc_precision;
  a->strict_std_compliance = c->strict_std_compliance;
  a->workaround_bugs = c->workaround_bugs;
  a->thread_count = c->thread_count;
  a->profile = c->profile;
  a->level = c->level;
  a->intra_matrix = CopyMatrix(c->intra_matrix);
  a->inter_matrix = CopyMatrix(c->inter_matrix);
  a->sample_aspect_ratio = AVRational{c->sample_aspect_ratio.num, c->sample_aspect_ratio.den};
}

// Configures the current context from the caller's record; answers 0 or a negative error.
int Configure(EBCodecContext* c, CodecState* state, const AVCodec* codec, AVDictionary** options) {
  AVCodecContext* a = state->ctx;
  a->codec_type = codec->type;
  a->codec_id = codec->id;
  if (!av_codec_is_encoder(codec)) {
    // A demuxed stream's parameters carry all the decoder needs, its extradata included. A decoder
    // without a stream gets only the few fields set by hand below.
    if (state->stream) return avcodec_parameters_to_context(a, state->stream->codecpar);
    a->width = c->width;
    a->height = c->height;
    a->sample_rate = c->sample_rate;
    if (c->channels > 0) av_channel_layout_default(&a->ch_layout, c->channels);
    return 0;
  }
  // This assigns flags outright, so it has to come before the global-header flag is added below.
  CopyEncoderFields(c, a);
  a->time_base = UsableTimeBase(c, codec->id);
  // The muxer of the stream's format wants the codec headers out of band; set what the
  // current muxers expect even when the caller only asked for it on video.
  FormatState* owner = state->owner;
  // The output format is read here, while the codec is being opened, so the caller must have set
  // it on the format context by then. The tag check keeps a pointer that is not one of the
  // bridge's format records from being used.
  if (owner && owner->record->oformat &&
      owner->record->oformat->bridge_tag == EB_TAG_OUTPUT_FORMAT &&
      (owner->record->oformat->flags & AVFMT_GLOBALHEADER))
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codec->type == AVMEDIA_TYPE_VIDEO) {
    a->width = c->width;
    a->height = c->height;
    a->pix_fmt = PixelFormatFromOld(c->pix_fmt);
    // A format without a current equivalent falls back to the encoder's first choice.
    // ff_avcodec_open reports the format in use in pix_fmt, and the planes given to
    // ff_avcodec_encode_video must be laid out in that format.
    if (a->pix_fmt == AV_PIX_FMT_NONE && codec->pix_fmts) a->pix_fmt = codec->pix_fmts[0];
    CollectVideoOptions(c, options);
  } else if (codec->type == AVMEDIA_TYPE_AUDIO) {
    // Both values are needed further on: the rate becomes the denominator of the default time
    // base, and the channel count divides the buffer size in ff_avcodec_encode_audio.
    if (c->channels <= 0 || c->sample_rate <= 0) return AVERROR(EINVAL);
    a->sample_rate = c->sample_rate;
    av_channel_layout_default(&a->ch_layout, c->channels);
    // The caller's 16-bit samples go in as they are where the encoder takes them. Otherwise the
    // encoder's first format is used and the converter made by PrepareAudio bridges the
    // difference.
    a->sample_fmt =
        SupportsSampleFormat(codec, AV_SAMPLE_FMT_S16) ? AV_SAMPLE_FMT_S16 : codec->sample_fmts[0];
    if (a->time_base.num <= 0 || a->time_base.den <= 0)
      a->time_base = AVRational{1, c->sample_rate};
  }
  return 0;
}

// Layout and rate are the same on both sides, so only the sample format changes. That keeps the
// number of samples out equal to the number in, which ff_avcodec_encode_audio counts on. A
// converter left behind by a failure is freed by CloseCodecState.
int PrepareAudio(CodecState* state) {
  AVCodecContext* a = state->ctx;
  int ret = swr_alloc_set_opts2(&state->swr, &a->ch_layout, a->sample_fmt, a->sample_rate,
                                &a->ch_layout, AV_SAMPLE_FMT_S16, a->sample_rate, 0, nullptr);
  if (ret < 0) return ret;
  return swr_init(state->swr);
}

void DropPending(CodecState* state) {
  // av_packet_free nulls only the loop's copy of the pointer, so the queue must be cleared
  // straight after, or it would hold freed packets.
  for (AVPacket* p : state->pending) av_packet_free(&p);
  state->pending.clear();
}

// Moves every packet the encoder has ready into the queue.
int Collect(CodecState* state) {
  for (;;) {
    int ret = avcodec_receive_packet(state->ctx, state->packet);
    // EAGAIN means the encoder wants more input and EOF that it is fully drained. Both simply end
    // the collecting, so calls after the end of a flush still succeed.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) return ret;
    AVPacket* p = av_packet_alloc();
    if (!p) {
      av_packet_unref(state->packet);
      return AVERROR(ENOMEM);
    }
    // The packet's contents move to one of their own, since state->packet is filled again by the
    // next receive.
    av_packet_move_ref(p, state->packet);
    try {
      state->pending.push_back(p);
    } catch (const std::bad_alloc&) {
      // A failed push_back leaves the queue as it was, so nothing else owns this packet.
      av_packet_free(&p);
      return AVERROR(ENOMEM);
    }
  }
}

// Hands the oldest queued packet to the caller: bytes written, 0 when none is ready.
int Deliver(EBCodecContext* c, CodecState* state, uint8_t* buf, int32_t buf_size) {
  // With a frame given, 0 means that the encoder is still holding frames back; during a flush,
  // where Collect has already taken everything, it means that the end is reached.
  if (state->pending.empty()) return 0;
  AVPacket* p = state->pending.front();
  // The caller should go on with the next frame and a larger buffer: giving the same frame again
  // would encode it twice.
  if (!buf || buf_size < p->size) return AVERROR(ENOSPC);  // it stays queued
  std::memcpy(buf, p->data, p->size);
  c->coded_frame->pts = p->pts;
  c->coded_frame->key_frame = (p->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
  // Derived from the key flag alone, so the packet of a B frame is reported as P too.
  c->coded_frame->pict_type = c->coded_frame->key_frame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
  // Copied out because the packet is freed at the end of this function.
  state->lastPts = p->pts;
  state->lastDts = p->dts;
  state->lastDuration = p->duration;
  ++c->frame_number;
  int size = p->size;
  state->pending.pop_front();
  av_packet_free(&p);
  return size;
}

// Every frame reaches the encoder, whatever is still queued for the caller: the queue hands
// the packets over in order, one per call.
int Send(CodecState* state, const AVFrame* frame) {
  int ret = avcodec_send_frame(state->ctx, frame);
  if (ret == AVERROR(EAGAIN)) {  // the encoder wants its ready packets taken first
    // Once its output has been taken the encoder has to accept input, so a single retry is enough.
    // The packets taken go to the back of the queue and keep their order.
    ret = Collect(state);
    if (ret >= 0) ret = avcodec_send_frame(state->ctx, frame);
  }
  return ret;
}

// The null frame that starts the flush is sent just once, however often the caller asks for the
// remaining packets. From then on the encode calls refuse new frames with AVERROR_EOF, until the
// codec is closed and opened again.
int Drain(CodecState* state) {
  if (state->draining) return 0;
  state->draining = true;
  int ret = avcodec_send_frame(state->ctx, nullptr);
  return ret == AVERROR_EOF ? 0 : ret;
}

CodecState* OpenedEncoder(EBCodecContext* c, AVMediaType type) {
  CodecState* state = StateOf(c);
  // ctx is null until ff_avcodec_open succeeds. The same record type serves encoders and decoders
  // of every media type, so both are checked before a call reaches the codec.
  if (!state || !state->ctx || state->ctx->codec_type != type || !av_codec_is_encoder(state->codec))
    return nullptr;
  return state;
}

CodecState* OpenedDecoder(EBCodecContext* c, AVMediaType type) {
  CodecState* state = StateOf(c);
  if (!state || !state->ctx || state->ctx->codec_type != type || !av_codec_is_decoder(state->codec))
    return nullptr;
  return state;
}

// Sends the caller's input (null data flushes) and takes back one frame when there is one.
int DecodeOne(CodecState* state, uint8_t* buf, int32_t buf_size, bool* got) {
  *got = false;
  AVPacket* p = state->packet;
  av_packet_unref(p);
  // The caller's buffer is only borrowed. The packet has no reference-counted buffer behind it, so
  // the decoder makes its own copy of the data, and the pointer is cleared again after the send.
  p->data = buf;
  p->size = buf ? buf_size : 0;
  int used = p->size;
  // A null packet starts the decoder's flush. A buffer of size 0 does the same as a null one.
  int ret = avcodec_send_packet(state->ctx, p->size ? p : nullptr);
  p->data = nullptr;
  p->size = 0;
  if (ret == AVERROR(EAGAIN)) {
    used = 0;  // a frame is waiting; the caller gives the same input again
  } else if (ret < 0 && ret != AVERROR_EOF) {
    return ret;
  }
  // At most one frame comes back per call, so at the end of a stream the caller repeats the flush
  // until no frame is returned.
  av_frame_unref(state->frame);
  ret = avcodec_receive_frame(state->ctx, state->frame);
  if (ret == 0)
    *got = true;
  else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
    return ret;
  return used;
}

}  // namespace

// Builds the record, its state and its coded frame, enters the record in the format's list and
// then in the table of live records. Either all of it succeeds or all of it is undone and null is
// returned. format may be null, for a codec context that no format context owns.
EBCodecContext* MakeCodecContext(FormatState* format, AVStream* stream) {
  auto* record = static_cast<EBCodecContext*>(std::calloc(1, sizeof(EBCodecContext)));
  CodecState* state = new (std::nothrow) CodecState;
  EBFrame* coded = record && state ? MakeFrame(Kind::OwnedFrame) : nullptr;
  bool listed = false;
  if (coded && format) {
    try {
      format->codecs.push_back(record);
      listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!coded || (format && !listed) || !RegisterRecord(record, Kind::CodecContext)) {
    // The record was the last one pushed, so pop_back removes exactly that one.
    if (listed) format->codecs.pop_back();
    if (coded) ReleaseFrame(coded);
    std::free(record);
    delete state;
    return nullptr;
  }
  state->owner = format;
  state->stream = stream;
  record->bridge_tag = EB_TAG_CODEC_CONTEXT;
  // Fields that SetDefaults does not touch keep calloc's zeros. The codec stays closed; state->ctx
  // is made by ff_avcodec_open.
  SetDefaults(record);
  record->coded_frame = coded;
  record->bridge_internal = state;
  return record;
}

// Returns the state to what it was before opening, keeping owner and stream so that the record can
// be opened again. Each FFmpeg free call accepts null and nulls its pointer, so this also cleans
// up after a half-finished open and may be run twice.
void CloseCodecState(CodecState* state) {
  // The segment encoder was started from ctx, so it goes before ctx is freed.
  state->segments.reset();
  DropPending(state);
  avcodec_free_context(&state->ctx);
  swr_free(&state->swr);
  av_frame_free(&state->frame);
  av_packet_free(&state->packet);
  state->codec = nullptr;
  state->draining = false;
  state->nextPts = 0;
  state->lastPts = state->lastDts = AV_NOPTS_VALUE;
  state->lastDuration = 0;
}

// The record must not be null. It also takes itself out of its owner's codecs list, so code that
// walks that list while releasing must not keep iterators into it across this call.
void ReleaseCodecContext(EBCodecContext* codec) {
  CodecState* state = StateOf(codec);
  UnregisterRecord(codec);
  if (state) {
    CloseCodecState(state);
    if (state->owner) {
      auto& list = state->owner->codecs;
      list.erase(std::remove(list.begin(), list.end(), codec), list.end());
    }
    delete state;
  }
  if (codec->coded_frame) ReleaseFrame(codec->coded_frame);
  std::free(codec);
}

}  // namespace encbridge

using namespace encbridge;

extern "C" {

EBCodec* ff_avcodec_find_encoder(int32_t id) {
  return CodecRecord(avcodec_find_encoder(CodecIdFromOld(id)));
}

EBCodec* ff_avcodec_find_decoder(int32_t id) {
  return CodecRecord(avcodec_find_decoder(CodecIdFromOld(id)));
}

EBFrame* ff_avcodec_alloc_frame(void) { return MakeFrame(Kind::Frame); }

// The encoder's settings are read from the record here and only here; changing the fields
// afterwards has no effect on an open encoder. A record that is already open is refused and must
// be closed first. On any later failure the state is closed again, so another attempt is possible.
int32_t ff_avcodec_open(EBCodecContext* avctx, EBCodec* codec) {
  CodecState* state = StateOf(avctx);
  if (!state || !codec || codec->bridge_tag != EB_TAG_CODEC || state->ctx) return AVERROR(EINVAL);
  const auto* current = static_cast<const AVCodec*>(codec->bridge_internal);
  state->ctx = avcodec_alloc_context3(current);
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  if (!state->ctx || !state->frame || !state->packet) {
    CloseCodecState(state);
    return AVERROR(ENOMEM);
  }
  state->codec = current;
  AVDictionary* options = nullptr;
  int ret = Configure(avctx, state, current, &options);
  if (ret >= 0) ret = avcodec_open2(state->ctx, current, &options);
  av_dict_free(&options);  // what the encoder has no option for is ignored
  if (ret >= 0 && current->type == AVMEDIA_TYPE_AUDIO && av_codec_is_encoder(current)) {
    // This follows avcodec_open2 because the converter is built from the opened context's layout,
    // rate and sample format.
    ret = PrepareAudio(state);
    // AAC has no threads of its own: more than one asked for encode it by time segments.
    if (ret >= 0 && current->id == AV_CODEC_ID_AAC && avctx->thread_count > 1) {
      state->segments = ffsound::CSegmentedAudio::Start(state->ctx, avctx->thread_count);
      if (!state->segments) ret = AVERROR(ENOMEM);
    }
  }
  if (ret < 0) {
    CloseCodecState(state);
    return ret;
  }
  // From here the record reports what the codec really uses, which may differ from the request: a
  // rounded time base, another pixel format, and the frame_size that sets how many samples each
  // audio call reads.
  AVCodecContext* a = state->ctx;
  avctx->codec = codec;
  avctx->codec_type = a->codec_type;
  avctx->codec_id = CodecIdToOld(a->codec_id);
  avctx->time_base = EBRational{a->time_base.num, a->time_base.den};
  avctx->frame_size = a->frame_size;
  // Borrowed from the codec context: the pointer dies with it, and ff_avcodec_close clears it.
  avctx->extradata = a->extradata;
  avctx->extradata_size = a->extradata_size;
  avctx->frame_number = 0;
  if (a->codec_type == AVMEDIA_TYPE_VIDEO) {
    avctx->pix_fmt = PixelFormatToOld(a->pix_fmt);
    avctx->width = a->width;
    avctx->height = a->height;
  } else if (a->codec_type == AVMEDIA_TYPE_AUDIO) {
    avctx->sample_rate = a->sample_rate;
    avctx->channels = a->ch_layout.nb_channels;
  }
  return 0;
}

int32_t ff_avcodec_close(EBCodecContext* avctx) {
  CodecState* state = StateOf(avctx);
  if (!state) return AVERROR(EINVAL);
  // Packets still queued are dropped, so a caller that wants them flushes with null frames before
  // closing.
  CloseCodecState(state);
  avctx->codec = nullptr;
  avctx->extradata = nullptr;
  avctx->extradata_size = 0;
  return 0;
}

int32_t ff_avcodec_encode_video(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const EBFrame* pict) {
  CodecState* state = OpenedEncoder(avctx, AVMEDIA_TYPE_VIDEO);
  if (!state) return AVERROR(EINVAL);
  int ret = 0;
  if (pict) {
    if (state->draining) return AVERROR_EOF;
    AVFrame* f = state->frame;
    av_frame_unref(f);
    f->format = state->ctx->pix_fmt;
    f->width = state->ctx->width;
    f->height = state->ctx->height;
    // The planes are borrowed for the length of the call, without a reference-counted buffer; that
    // is why the send copies them and why they are cleared afterwards.
    for (int i = 0; i < 4; ++i) {
      f->data[i] = pict->data[i];
      f->linesize[i] = pict->linesize[i];
    }
    // Zero, as in a newly allocated frame record, is AV_PICTURE_TYPE_NONE and leaves the choice to
    // the encoder.
    f->pict_type = static_cast<AVPictureType>(pict->pict_type);
    // The caller's pts is not looked at. With a time base of 1/25 the frame numbered 50 is shown
    // at 2 seconds.
    f->pts = state->nextPts++;
    ret = Send(state, f);  // copies the caller's planes
    for (int i = 0; i < 4; ++i) f->data[i] = nullptr;
  } else {
    ret = Drain(state);
  }
  if (ret >= 0) ret = Collect(state);
  if (ret < 0) return ret;
  return Deliver(avctx, state, buf, buf_size);
}

int32_t ff_avcodec_encode_audio(EBCodecContext* avctx, uint8_t* buf, int32_t buf_size,
                                const int16_t* samples) {
  CodecState* state = OpenedEncoder(avctx, AVMEDIA_TYPE_AUDIO);
  if (!state) return AVERROR(EINVAL);
  AVCodecContext* a = state->ctx;
  int ret = 0;
  if (samples) {
    if (state->draining) return AVERROR_EOF;
    int channels = a->ch_layout.nb_channels;
    // Frame-based encoders take one frame; sample-based ones as many samples as the buffer holds.
    int count = a->frame_size > 1 ? a->frame_size : (buf_size > 0 ? buf_size / (2 * channels) : 0);
    // For stereo PCM a buffer of 4096 bytes gives 4096 / (2 * 2) = 1024 samples per channel, so
    // buf_size also decides how much is read from samples. A buffer too small for one sample of
    // each channel gives 0 and is refused.
    if (count <= 0) return AVERROR(EINVAL);
    AVFrame* f = state->frame;
    av_frame_unref(f);
    f->nb_samples = count;
    f->format = a->sample_fmt;
    f->sample_rate = a->sample_rate;
    ret = av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
    // Every call gets a new buffer, since the encoder may keep a reference to an earlier frame's.
    if (ret >= 0) ret = av_frame_get_buffer(f, 0);
    if (ret < 0) return ret;
    // The caller's samples are interleaved, so there is a single input plane whatever the number
    // of channels.
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    ret = swr_convert(state->swr, f->data, count, in, count);
    if (ret < 0) return ret;
    // The running count is kept in samples and rescaled anew each time, so rounding does not add
    // up. At 44100 Hz with a time base of 1/1000, frames of 1024 samples get 0, 23, 46 and 70;
    // adding a rounded 23 each time would give 69 for the fourth.
    f->pts = av_rescale_q(state->nextPts, AVRational{1, a->sample_rate}, a->time_base);
    state->nextPts += count;
    ret = state->segments ? state->segments->Feed(f) : Send(state, f);
    av_frame_unref(f);
  } else if (state->segments) {
    // Finish runs on the first flush call only; later ones go straight to collecting what is left.
    ret = state->draining ? 0 : state->segments->Finish();
    state->draining = true;
  } else {
    ret = Drain(state);
  }
  // Both ways of encoding fill the same queue, so Deliver serves them alike.
  if (ret >= 0) ret = state->segments ? state->segments->Collect(state->pending) : Collect(state);
  if (ret < 0) return ret;
  return Deliver(avctx, state, buf, buf_size);
}

int32_t ff_avcodec_decode_video(EBCodecContext* avctx, EBFrame* picture, int32_t* got_picture_ptr,
                                uint8_t* buf, int32_t buf_size) {
  CodecState* state = OpenedDecoder(avctx, AVMEDIA_TYPE_VIDEO);
  if (!state || !picture || !got_picture_ptr) return AVERROR(EINVAL);
  bool got = false;
  int ret = DecodeOne(state, buf, buf_size, &got);
  *got_picture_ptr = got ? 1 : 0;
  // ret is the number of input bytes used. It can be 0 with a frame returned, when the decoder had
  // to be emptied before it would take the input.
  if (ret < 0 || !got) return ret;
  const AVFrame* f = state->frame;  // the planes stay valid until the next call
  for (int i = 0; i < 4; ++i) {
    picture->data[i] = f->data[i];
    picture->linesize[i] = f->linesize[i];
  }
  picture->pts = f->pts;
  picture->key_frame = f->key_frame ? 1 : 0;
  picture->pict_type = f->pict_type;
  // Taken from each frame, because the size and format can change within a stream.
  avctx->width = f->width;
  avctx->height = f->height;
  avctx->pix_fmt = PixelFormatToOld(static_cast<AVPixelFormat>(f->format));
  return ret;
}

int32_t ff_avcodec_decode_audio(EBCodecContext* avctx, int16_t* samples, int32_t* frame_size_ptr,
                                uint8_t* buf, int32_t buf_size) {
  CodecState* state = OpenedDecoder(avctx, AVMEDIA_TYPE_AUDIO);
  if (!state || !samples || !frame_size_ptr) return AVERROR(EINVAL);
  // The caller passes the buffer's capacity in bytes and gets back the bytes written. Setting it
  // to 0 first means that every early return reports no sound.
  int capacity = *frame_size_ptr;
  *frame_size_ptr = 0;
  bool got = false;
  int ret = DecodeOne(state, buf, buf_size, &got);
  if (ret < 0 || !got) return ret;
  const AVFrame* f = state->frame;
  int channels = f->ch_layout.nb_channels;
  // Two bytes per 16-bit sample: a stereo frame of 1152 samples needs 1152 * 2 * 2 = 4608 bytes.
  int bytes = f->nb_samples * channels * 2;
  if (bytes > capacity) return AVERROR(ENOSPC);
  // The converter is made at the first decoded frame, when the decoder's real sample format is
  // known, and is kept until the codec is closed.
  if (!state->swr) {
    auto* layout = const_cast<AVChannelLayout*>(&f->ch_layout);
    int r = swr_alloc_set_opts2(&state->swr, layout, AV_SAMPLE_FMT_S16, f->sample_rate, layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (r >= 0) r = swr_init(state->swr);
    if (r < 0) return r;
  }
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples)};
  // extended_data rather than data, since planar sound with more than eight channels has more
  // planes than data can hold.
  int converted = swr_convert(state->swr, out, f->nb_samples,
                              const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (converted < 0) return converted;
  *frame_size_ptr = converted * channels * 2;
  avctx->sample_rate = f->sample_rate;
  avctx->channels = channels;
  return ret;
}

int32_t ff_avcodec_decode_subtitle(EBCodecContext* avctx, EBSubtitle* sub, int32_t* got_sub_ptr,
                                   const uint8_t* buf, int32_t buf_size) {
  CodecState* state = OpenedDecoder(avctx, AVMEDIA_TYPE_SUBTITLE);
  if (!state || !sub || !got_sub_ptr) return AVERROR(EINVAL);
  AVPacket* p = state->packet;
  av_packet_unref(p);
  p->data = const_cast<uint8_t*>(buf);
  p->size = buf ? buf_size : 0;
  AVSubtitle s{};
  int got = 0;
  // Subtitles go through FFmpeg's one-call decoder, not the send and receive pair that DecodeOne
  // uses.
  int ret = avcodec_decode_subtitle2(state->ctx, &s, &got, p);
  p->data = nullptr;
  p->size = 0;
  *got_sub_ptr = got;
  if (ret >= 0 && got) {
    // Only the timing and the number of rectangles are handed over. The rectangles themselves are
    // released below, so sub holds no pointers and needs no freeing.
    sub->format = s.format;
    sub->start_display_time = s.start_display_time;
    sub->end_display_time = s.end_display_time;
    sub->num_rects = s.num_rects;
    sub->pts = s.pts;
  }
  avsubtitle_free(&s);
  return ret;
}

}  // extern "C"
