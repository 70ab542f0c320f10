// Format contexts, streams and byte I/O: the muxing and demuxing entry points.
#include "BridgeInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/opt.h>
}

namespace encbridge {
namespace {

constexpr int64_t kInterleaveSpan = 30 * int64_t(AV_TIME_BASE);  // microseconds

// Takes over ctx on success only; after a null return the caller still has to free it. An output
// context also gets one AVPacket, which ff_av_write_frame reuses for its packets.
EBFormatContext* MakeFormatContext(AVFormatContext* ctx, bool input) {
  auto* record = static_cast<EBFormatContext*>(std::calloc(1, sizeof(EBFormatContext)));
  FormatState* state = new (std::nothrow) FormatState;
  AVPacket* packet = input ? nullptr : av_packet_alloc();
  // Registration is tried last, so a failure here leaves nothing to unregister. The three releases
  // below accept null, whichever allocation failed.
  if (!record || !state || (!input && !packet) || !RegisterRecord(record, Kind::FormatContext)) {
    std::free(record);
    delete state;
    av_packet_free(&packet);
    return nullptr;
  }
  state->record = record;
  state->ctx = ctx;
  state->packet = packet;
  state->input = input;
  record->bridge_tag = EB_TAG_FORMAT_CONTEXT;
  record->loop_output = -1;
  record->start_time = EB_NOPTS_VALUE;
  record->duration = EB_NOPTS_VALUE;
  record->bridge_internal = state;
  return record;
}

// Drops the pointer from the list without freeing the record; an item that is not listed changes
// nothing.
void Forget(std::vector<EBStream*>& list, EBStream* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Gives the caller a stream record for every stream the demuxer knows (up to the old limit).
int SyncStreams(FormatState* state) {
  EBFormatContext* ic = state->record;
  AVFormatContext* ctx = state->ctx;
  // Starting at nb_streams makes repeated calls add just the newcomers: if opening found one
  // stream and probing a second, the second call makes a record for index 1 alone.
  for (unsigned i = ic->nb_streams; i < ctx->nb_streams && i < EB_MAX_STREAMS; ++i) {
    EBStream* stream = MakeStream(state, ctx->streams[i], ctx->streams[i]->id);
    if (!stream) return AVERROR(ENOMEM);
    ic->streams[ic->nb_streams++] = stream;
  }
  // Earlier records are refilled as well, since avformat_find_stream_info can complete parameters
  // that were unknown when the file was opened.
  for (unsigned i = 0; i < ic->nb_streams; ++i) FillFromParameters(ic->streams[i]);
  ic->start_time = ctx->start_time;
  ic->duration = ctx->duration;
  // The old field has 32 bits, so a higher rate is held at 2147483647 instead of wrapping.
  ic->bit_rate = static_cast<int32_t>(std::min<int64_t>(ctx->bit_rate, INT32_MAX));
  return 0;
}

void SetIntOption(AVDictionary** options, const char* name, int64_t value) {
  av_dict_set_int(options, name, value, 0);
}

}  // namespace

// Builds the stream record together with its codec record and enters it in the format's list. On
// failure all of that is undone and null returned, but the AVStream is left alone because its
// AVFormatContext owns it.
EBStream* MakeStream(FormatState* format, AVStream* stream, int32_t id) {
  auto* record = static_cast<EBStream*>(std::calloc(1, sizeof(EBStream)));
  StreamState* state = new (std::nothrow) StreamState;
  EBCodecContext* codec = record && state ? MakeCodecContext(format, stream) : nullptr;
  bool listed = false;
  if (codec) {
    // push_back can throw; catching it here keeps the exception from crossing the C entry points
    // and turns it into a null return.
    try {
      format->streams.push_back(record);
      listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!listed || !RegisterRecord(record, Kind::Stream)) {
    // The record was the last one pushed, so pop_back removes exactly it.
    if (listed) format->streams.pop_back();
    if (codec) ReleaseCodecContext(codec);
    std::free(record);
    delete state;
    return nullptr;
  }
  state->owner = format;
  state->stream = stream;
  record->bridge_tag = EB_TAG_STREAM;
  record->index = stream->index;
  record->id = id;
  record->codec = codec;
  // A provisional value: FillFromParameters replaces it for demuxed streams, and
  // ff_av_write_header does so once the muxer has settled its own.
  record->time_base = EBRational{1, 90000};
  record->start_time = EB_NOPTS_VALUE;
  record->duration = EB_NOPTS_VALUE;
  record->bridge_internal = state;
  return record;
}

// Frees the stream record and its state but not the codec record it points to, which has a release
// of its own. The AVStream also stays with its context.
void ReleaseStream(EBStream* stream) {
  StreamState* state = StateOf(stream);
  UnregisterRecord(stream);
  if (state && state->owner) Forget(state->owner->streams, stream);
  delete state;
  std::free(stream);
}

void ReleaseFormatContext(EBFormatContext* record) {
  FormatState* state = StateOf(record);
  UnregisterRecord(record);
  if (state) {
    // What the caller left behind goes with the context.
    for (EBCodecContext* codec : std::vector<EBCodecContext*>(state->codecs))
      ReleaseCodecContext(codec);
    // Walks a copy, because ReleaseStream erases the record from state->streams and would upset a
    // loop over the original.
    for (EBStream* stream : std::vector<EBStream*>(state->streams)) ReleaseStream(stream);
    EBByteIOContext* io = record->pb;
    // The kind is checked before the state is read, since pb may hold a pointer that ff_url_fclose
    // has already released without clearing this field.
    ByteIOState* ioState = io && RecordKind(io) == Kind::ByteIO ? StateOf(io) : nullptr;
    // The slot shows where ff_url_fopen stored the pointer. A byte I/O context opened directly
    // into this pb is closed here; one opened into another variable and assigned later is left for
    // its owner to close.
    if (ioState && ioState->slot == &record->pb) ReleaseByteIO(io, nullptr);
    if (state->ctx) {
      if (state->input) {
        // A context from avformat_open_input has to be closed as an input, which also closes the
        // file it opened; avformat_free_context would not do that.
        avformat_close_input(&state->ctx);
      } else {
        state->ctx->pb = nullptr;  // the caller's byte I/O context, closed by ff_url_fclose
        avformat_free_context(state->ctx);
      }
    }
    av_packet_free(&state->packet);
    delete state;
  }
  std::free(record);
}

// Flushes, closes and frees. The outcome goes to result when the caller passes one; the release
// paths with no one to tell pass null.
void ReleaseByteIO(EBByteIOContext* io, int* result) {
  ByteIOState* state = StateOf(io);
  UnregisterRecord(io);
  int ret = 0;
  if (state && state->io) {
    // The close would report only the descriptor's own close: a write that failed in the
    // last flush (a full disk) shows in the context's error.
    if (state->io->write_flag) avio_flush(state->io);
    // The error must be read now, as avio_closep frees the context that holds it.
    const int written = state->io->write_flag ? state->io->error : 0;
    ret = avio_closep(&state->io);
    // A failed write takes precedence over the close, which may well have succeeded.
    if (written < 0) ret = written;
  }
  if (result) *result = ret;
  delete state;
  std::free(io);
}

// Copies what the library knows of a stream into the caller's records. It can be called
// repeatedly, and each call overwrites the earlier values.
void FillFromParameters(EBStream* stream) {
  StreamState* state = StateOf(stream);
  if (!state || !state->stream) return;
  const AVStream* st = state->stream;
  const AVCodecParameters* par = st->codecpar;
  stream->index = st->index;
  stream->id = st->id;
  stream->time_base = EBRational{st->time_base.num, st->time_base.den};
  stream->r_frame_rate = EBRational{st->r_frame_rate.num, st->r_frame_rate.den};
  stream->start_time = st->start_time;
  stream->duration = st->duration;
  stream->nb_frames = st->nb_frames;
  EBCodecContext* c = stream->codec;
  // Without a codec record the stream's own fields are still brought up to date.
  if (!c) return;
  c->codec_type = par->codec_type;
  c->codec_id = CodecIdToOld(par->codec_id);
  c->bit_rate = static_cast<int32_t>(std::min<int64_t>(par->bit_rate, INT32_MAX));
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    c->width = par->width;
    c->height = par->height;
    // The format field is a pixel format for video only; for audio the same integer is a sample
    // format, so this conversion must stay inside the video branch.
    c->pix_fmt = PixelFormatToOld(static_cast<AVPixelFormat>(par->format));
    c->sample_aspect_ratio = EBRational{par->sample_aspect_ratio.num, par->sample_aspect_ratio.den};
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    c->sample_rate = par->sample_rate;
    c->channels = par->ch_layout.nb_channels;
    c->frame_size = par->frame_size;
  }
  c->time_base = EBRational{st->time_base.num, st->time_base.den};
  // Borrowed, not copied: the bytes belong to the AVStream's parameters, so this pointer must not
  // be freed through the record nor used after the context is closed.
  c->extradata = par->extradata;
  c->extradata_size = par->extradata_size;
}

}  // namespace encbridge

using namespace encbridge;

extern "C" {

EBOutputFormat* ff_guess_format(const char* short_name, const char* filename,
                                const char* mime_type) {
  return OutputFormatRecord(av_guess_format(short_name, filename, mime_type));
}

EBFormatContext* ff_av_alloc_format_context(void) {
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return nullptr;
  EBFormatContext* record = MakeFormatContext(ctx, false);
  // MakeFormatContext did not take the context over, so it is freed here.
  if (!record) avformat_free_context(ctx);
  return record;
}

// The current muxers take their parameters from the streams when the header is written.
int32_t ff_av_set_parameters(EBFormatContext* s, EBFormatParameters* /*ap*/) {
  // Nothing is applied here; the call just confirms that an output format made by the bridge has
  // been chosen, judged by its tag.
  FormatState* state = StateOf(s);
  if (!state || !s->oformat || s->oformat->bridge_tag != EB_TAG_OUTPUT_FORMAT)
    return AVERROR(EINVAL);
  return 0;
}

EBStream* ff_av_new_stream(EBFormatContext* s, int32_t id) {
  FormatState* state = StateOf(s);
  // The limit is tested before the library adds its stream, so the fixed streams array cannot
  // overflow and no AVStream is made in vain.
  if (!state || state->input || s->nb_streams >= EB_MAX_STREAMS) return nullptr;
  AVStream* stream = avformat_new_stream(state->ctx, nullptr);
  if (!stream) return nullptr;
  stream->id = id;
  EBStream* record = MakeStream(state, stream, id);
  if (!record) return nullptr;  // the current stream stays with the context and goes with it
  s->streams[s->nb_streams++] = record;
  return record;
}

// Opens filename and stores the new record in *s, which is left untouched on failure. Flags other
// than write-only or read-write open for reading.
int32_t ff_url_fopen(EBByteIOContext** s, const char* filename, int32_t flags) {
  if (!s || !filename) return AVERROR(EINVAL);
  int ioFlags = flags == EB_URL_WRONLY ? AVIO_FLAG_WRITE
                : flags == EB_URL_RDWR ? AVIO_FLAG_READ_WRITE
                                       : AVIO_FLAG_READ;
  auto* record = static_cast<EBByteIOContext*>(std::calloc(1, sizeof(EBByteIOContext)));
  ByteIOState* state = new (std::nothrow) ByteIOState;
  if (!record || !state) {
    std::free(record);
    delete state;
    return AVERROR(ENOMEM);
  }
  int ret = avio_open(&state->io, filename, ioFlags);
  if (ret < 0 || !RegisterRecord(record, Kind::ByteIO)) {
    // After a failed open the pointer is still null, which avio_closep accepts; after a failed
    // registration this closes the file just opened.
    avio_closep(&state->io);
    std::free(record);
    delete state;
    return ret < 0 ? ret : AVERROR(ENOMEM);
  }
  // Remembered so that ReleaseFormatContext can tell whether this context was opened into its own
  // pb.
  state->slot = s;
  record->bridge_tag = EB_TAG_BYTE_IO;
  // AVIO_FLAG_READ_WRITE is 3 and contains the write bit 2, so both writing modes give 1 here.
  record->write_flag = (ioFlags & AVIO_FLAG_WRITE) ? 1 : 0;
  record->bridge_internal = state;
  *s = record;
  return 0;
}

// The return value includes a failure of the last flush, so it is where a full disk shows up. The
// caller's pointer is passed by value and keeps its old address.
int32_t ff_url_fclose(EBByteIOContext* s) {
  if (!s || RecordKind(s) != Kind::ByteIO) return AVERROR(EINVAL);
  int ret = 0;
  ReleaseByteIO(s, &ret);
  return ret;
}

// Carries everything the caller set on the records over to the library's context, writes the
// header, then brings the chosen time bases back. Streams and their codecs must be set up before
// this call, because the muxer reads their parameters here.
int32_t ff_av_write_header(EBFormatContext* s) {
  FormatState* state = StateOf(s);
  if (!state || state->input || !s->oformat || s->oformat->bridge_tag != EB_TAG_OUTPUT_FORMAT)
    return AVERROR(EINVAL);
  AVFormatContext* ctx = state->ctx;
  ctx->oformat = static_cast<const AVOutputFormat*>(s->oformat->bridge_internal);
  ByteIOState* io = StateOf(s->pb);
  ctx->pb = io ? io->io : nullptr;
  // Formats marked AVFMT_NOFILE do their own output and need no byte I/O context; for the rest a
  // missing pb is an error.
  if (!ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE)) return AVERROR(EINVAL);
  // The caller may have filled the filename field to its last byte with no terminator. The
  // precision bounds the read, and the extra byte leaves room for the zero.
  char name[sizeof s->filename + 1];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof s->filename), s->filename);
  av_freep(&ctx->url);
  // The context frees its url itself, so it must be given a string from the library's allocator.
  ctx->url = av_strdup(name);
  if (!ctx->url) return AVERROR(ENOMEM);
  ctx->max_delay = s->max_delay;

  for (uint32_t i = 0; i < s->nb_streams; ++i) {
    StreamState* st = StateOf(s->streams[i]);
    if (!st || !st->stream) return AVERROR(EINVAL);
    const char* language = s->streams[i]->language;
    // The tag is used only if it ends within its field and is not empty; av_dict_set takes a copy.
    if (std::memchr(language, '\0', sizeof s->streams[i]->language) && language[0] != '\0' &&
        av_dict_set(&st->stream->metadata, "language", language, 0) < 0)
      return AVERROR(ENOMEM);
    CodecState* codec = StateOf(s->streams[i]->codec);
    // With an encoder context its settings, extradata included, are what the packets were made
    // with, so they win over the record's fields. Otherwise the record's fields describe the
    // stream.
    if (codec && codec->ctx) {
      int ret = avcodec_parameters_from_context(st->stream->codecpar, codec->ctx);
      if (ret < 0) return ret;
      // This is a wish that the muxer may override while writing the header. For video the inverse
      // becomes the frame rate: 1/25 gives 25/1.
      st->stream->time_base = codec->ctx->time_base;
      if (codec->ctx->codec_type == AVMEDIA_TYPE_VIDEO)
        st->stream->avg_frame_rate = av_inv_q(codec->ctx->time_base);
    } else if (EBCodecContext* c = s->streams[i]->codec) {
      AVCodecParameters* par = st->stream->codecpar;
      par->codec_type = static_cast<AVMediaType>(c->codec_type);
      par->codec_id = CodecIdFromOld(c->codec_id);
      par->bit_rate = c->bit_rate;
      par->width = c->width;
      par->height = c->height;
      par->sample_rate = c->sample_rate;
      // The old record knows a count alone, so the usual layout for it is assumed, stereo for 2.
      if (c->channels > 0) av_channel_layout_default(&par->ch_layout, c->channels);
    }
  }

  AVDictionary* options = nullptr;
  SetIntOption(&options, "preload", s->preload);
  SetIntOption(&options, "loop", s->loop_output);
  if (s->flags & EB_FMT_FLAG_MOVIE_FIRST) av_dict_set(&options, "movflags", "+faststart", 0);
  // How far apart in time the streams' packets may come before the muxer writes the earlier
  // ones without waiting for the other streams (one that sends nothing, or has ended): more
  // than the sound's encoding runs ahead (see Codec.cpp), little enough memory.
  ctx->max_interleave_delta = kInterleaveSpan;
  int ret = avformat_write_header(ctx, &options);
  av_dict_free(&options);  // options the muxer has not are left in it and dropped
  if (ret < 0) return ret;
  // avformat_write_header may have replaced the time bases; Matroska, for one, uses 1/1000. Packet
  // times passed to ff_av_write_frame are in these units, so callers must read them after this
  // call.
  for (uint32_t i = 0; i < s->nb_streams; ++i) {
    StreamState* st = StateOf(s->streams[i]);
    s->streams[i]->time_base = EBRational{st->stream->time_base.num, st->stream->time_base.den};
  }
  return 0;
}

// Hands one packet to the muxer, with times in the stream's time base. The caller keeps its packet
// and its bytes; missing decoding time and duration are filled in from the encoder's last output.
int32_t ff_av_write_frame(EBFormatContext* s, EBPacket* pkt) {
  FormatState* state = StateOf(s);
  if (!state || state->input || !pkt) return AVERROR(EINVAL);
  if (pkt->stream_index < 0 || static_cast<uint32_t>(pkt->stream_index) >= s->nb_streams)
    return AVERROR(EINVAL);
  EBStream* record = s->streams[pkt->stream_index];
  StreamState* st = StateOf(record);
  if (!st || !st->stream || pkt->size < 0 || (pkt->size > 0 && !pkt->data)) return AVERROR(EINVAL);
  AVPacket* p = state->packet;
  // Resets the shared packet, so no field or side data of an earlier one carries over.
  av_packet_unref(p);
  p->data = pkt->data;
  p->size = pkt->size;
  p->pts = pkt->pts;
  p->dts = pkt->dts;
  p->flags = (pkt->flags & EB_PKT_FLAG_KEY) ? AV_PKT_FLAG_KEY : 0;
  // Uses the AVStream's index rather than the caller's. They can differ, since a ff_av_new_stream
  // that failed after adding its AVStream leaves one without a record.
  p->stream_index = st->stream->index;
  p->duration = pkt->duration;
  p->pos = pkt->pos;

  // The callers give a presentation time only; the packet they write is the one the
  // stream's encoder returned last, whose decoding time and duration the bridge knows.
  CodecState* codec = StateOf(record->codec);
  if (codec && codec->ctx && codec->lastPts != AV_NOPTS_VALUE) {
    AVRational from = codec->ctx->time_base;
    AVRational to = st->stream->time_base;
    // The decoding time is borrowed only if the caller's time equals that of the last packet. With
    // 1/25 going to 1/12800, lastPts 3 becomes 1536; if pts is 1536 too, a lastDts of 1 gives a
    // dts of 512.
    if (p->dts == AV_NOPTS_VALUE && codec->lastDts != AV_NOPTS_VALUE &&
        p->pts == av_rescale_q(codec->lastPts, from, to))
      p->dts = av_rescale_q(codec->lastDts, from, to);
    if (p->duration == 0 && codec->lastDuration > 0)
      p->duration = av_rescale_q(codec->lastDuration, from, to);
  }
  // The streams encode on threads of their own, and the sound in segments that come out in
  // bursts: the muxer keeps each packet until the other streams have caught up with it and
  // writes them in order of decoding time, so the file interleaves the same way whatever the
  // threads did. It copies the caller's bytes (they are not counted references).
  int ret = av_interleaved_write_frame(state->ctx, p);
  // Leaves the reused packet without a pointer to the caller's bytes once the call returns, on
  // failure as well.
  av_packet_unref(p);
  return ret;
}

int32_t ff_av_write_trailer(EBFormatContext* s) {
  FormatState* state = StateOf(s);
  if (!state || state->input) return AVERROR(EINVAL);
  // Writes out the packets still held for interleaving and then the trailer, so the byte I/O
  // context has to be open until this returns. Nothing is released here.
  return av_write_trailer(state->ctx);
}

int32_t ff_av_open_input_file(EBFormatContext** ic_ptr, const char* filename, EBInputFormat* fmt,
                              int32_t /*buf_size*/, EBFormatParameters* /*ap*/) {
  if (!ic_ptr || !filename) return AVERROR(EINVAL);
  // Null lets the library detect the format from the file itself.
  const AVInputFormat* format = nullptr;
  if (fmt && fmt->bridge_tag == EB_TAG_INPUT_FORMAT)
    format = static_cast<const AVInputFormat*>(fmt->bridge_internal);
  AVFormatContext* ctx = nullptr;
  // On failure avformat_open_input frees the context itself, so returning at once leaks nothing.
  int ret = avformat_open_input(&ctx, filename, format, nullptr);
  if (ret < 0) return ret;
  EBFormatContext* record = MakeFormatContext(ctx, true);
  if (!record) {
    avformat_close_input(&ctx);
    return AVERROR(ENOMEM);
  }
  record->iformat = InputFormatRecord(ctx->iformat);
  // Cuts a long name to the field and still terminates it.
  std::snprintf(record->filename, sizeof record->filename, "%s", filename);
  ret = SyncStreams(StateOf(record));
  if (ret < 0) {
    // The record owns the context by now, so this one release also closes the file. The caller's
    // pointer is written on success alone.
    ReleaseFormatContext(record);
    return ret;
  }
  *ic_ptr = record;
  return 0;
}

int32_t ff_av_find_stream_info(EBFormatContext* ic) {
  FormatState* state = StateOf(ic);
  if (!state || !state->input) return AVERROR(EINVAL);
  int ret = avformat_find_stream_info(state->ctx, nullptr);
  // Runs even after a failed probe, so streams found up to then still get records; the probe's
  // error is the one reported.
  int synced = SyncStreams(state);
  return ret < 0 ? ret : synced;
}

void ff_av_close_input_file(EBFormatContext* s) {
  if (s && RecordKind(s) == Kind::FormatContext) ReleaseFormatContext(s);
}

int32_t ff_av_read_play(EBFormatContext* s) {
  FormatState* state = StateOf(s);
  if (!state || !state->input) return AVERROR(EINVAL);
  return av_read_play(state->ctx);
}

// Frees the AVPacket that owns the bytes, then clears the fields that pointed at them. A repeated
// call finds priv null, which av_packet_free accepts.
static void DestructReadPacket(EBPacket* pkt) {
  AVPacket* p = static_cast<AVPacket*>(pkt->priv);
  av_packet_free(&p);
  pkt->priv = nullptr;
  pkt->data = nullptr;
  pkt->size = 0;
}

int32_t ff_av_read_frame(EBFormatContext* s, EBPacket* pkt) {
  FormatState* state = StateOf(s);
  if (!state || !state->input || !pkt) return AVERROR(EINVAL);
  // A fresh packet for each read lets the caller hold several at once, with none overwritten by
  // the next read.
  AVPacket* p = av_packet_alloc();
  if (!p) return AVERROR(ENOMEM);
  int ret = av_read_frame(state->ctx, p);
  if (ret < 0) {
    av_packet_free(&p);
    return ret;
  }
  pkt->data = p->data;
  pkt->size = p->size;
  pkt->pts = p->pts;
  pkt->dts = p->dts;
  pkt->flags = (p->flags & AV_PKT_FLAG_KEY) ? EB_PKT_FLAG_KEY : 0;
  pkt->stream_index = p->stream_index;
  // The old field has 32 bits: a negative duration becomes 0 and one too long is held at
  // INT32_MAX.
  pkt->duration = static_cast<int32_t>(std::clamp<int64_t>(p->duration, 0, INT32_MAX));
  pkt->pos = p->pos;
  // The data is not copied; p travels along in priv and keeps it alive until the caller passes the
  // packet to ff_av_free_packet.
  pkt->priv = p;
  pkt->destruct = DestructReadPacket;
  return 0;
}

}  // extern "C"
