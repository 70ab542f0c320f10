// The bridge's side of the records of encbridge.h: what stands behind each one, the table of
// live records, and the translations between the old numbers and the current ones.
#pragma once

#include "encbridge/encbridge_exports.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ffsound/SegmentedAudio.h"

namespace encbridge {

// Kinds of live records; a record of an owned kind belongs to the bridge and ff_av_free
// leaves it alone.
enum class Kind : uint32_t {
  None = 0,
  FormatContext = EB_TAG_FORMAT_CONTEXT,
  Stream = EB_TAG_STREAM,
  CodecContext = EB_TAG_CODEC_CONTEXT,
  ByteIO = EB_TAG_BYTE_IO,
  Frame = EB_TAG_FRAME,
  OwnedFrame = 1,  // a codec context's coded frame
  Codec = EB_TAG_CODEC,
  OutputFormat = EB_TAG_OUTPUT_FORMAT,
  InputFormat = EB_TAG_INPUT_FORMAT,
};

// The table of live records, so that ff_av_free can tell a record of ours from any other
// pointer without reading through it.
bool RegisterRecord(const void* record, Kind kind);
void UnregisterRecord(const void* record);
Kind RecordKind(const void* record);

struct FormatState;

struct CodecState {
  FormatState* owner = nullptr;   // format context that made the stream; null once it is gone
  AVStream* stream = nullptr;     // the current stream behind the record (demuxed streams)
  AVCodecContext* ctx = nullptr;  // null until ff_avcodec_open
  const AVCodec* codec = nullptr;
  SwrContext* swr = nullptr;      // 16-bit input to the encoder's own sample format, or back
  AVFrame* frame = nullptr;       // reused for every frame sent or received
  AVPacket* packet = nullptr;     // reused for every packet received or sent
  std::deque<AVPacket*> pending;  // packets the encoder gave beyond the one returned
  std::unique_ptr<ffsound::CSegmentedAudio>
      segments;  // an encoder of sound by segments, when it has one
  bool draining = false;
  int64_t nextPts = 0;               // frames (video) or samples (audio) fed so far
  int64_t lastPts = AV_NOPTS_VALUE;  // of the packet last returned, in the codec's time base
  int64_t lastDts = AV_NOPTS_VALUE;
  int64_t lastDuration = 0;
};

struct StreamState {
  FormatState* owner = nullptr;
  AVStream* stream = nullptr;
};

struct FormatState {
  EBFormatContext* record = nullptr;
  AVFormatContext* ctx = nullptr;
  AVPacket* packet = nullptr;  // reused by ff_av_write_frame
  bool input = false;
  std::vector<EBStream*> streams;  // stream records made for this context and not yet freed
  std::vector<EBCodecContext*> codecs;
};

struct ByteIOState {
  AVIOContext* io = nullptr;
  EBByteIOContext** slot = nullptr;  // where ff_url_fopen stored the record
};

inline CodecState* StateOf(const EBCodecContext* c) {
  return c && c->bridge_tag == EB_TAG_CODEC_CONTEXT ? static_cast<CodecState*>(c->bridge_internal)
                                                    : nullptr;
}
inline FormatState* StateOf(const EBFormatContext* s) {
  return s && s->bridge_tag == EB_TAG_FORMAT_CONTEXT ? static_cast<FormatState*>(s->bridge_internal)
                                                     : nullptr;
}
inline StreamState* StateOf(const EBStream* s) {
  return s && s->bridge_tag == EB_TAG_STREAM ? static_cast<StreamState*>(s->bridge_internal)
                                             : nullptr;
}
inline ByteIOState* StateOf(const EBByteIOContext* b) {
  return b && b->bridge_tag == EB_TAG_BYTE_IO ? static_cast<ByteIOState*>(b->bridge_internal)
                                              : nullptr;
}

// Pixel formats and codec ids: old numbers <-> current ones.
AVPixelFormat PixelFormatFromOld(int32_t old);
int32_t PixelFormatToOld(AVPixelFormat current);
AVCodecID CodecIdFromOld(int32_t old);
int32_t CodecIdToOld(AVCodecID current);

// The bridge's own records for FFmpeg's constant descriptions; they live as long as the library.
EBCodec* CodecRecord(const AVCodec* codec);
EBOutputFormat* OutputFormatRecord(const AVOutputFormat* format);
EBInputFormat* InputFormatRecord(const AVInputFormat* format);

// Records made and released by the format and codec parts.
EBStream* MakeStream(FormatState* format, AVStream* stream, int32_t id);
EBCodecContext* MakeCodecContext(FormatState* format, AVStream* stream);
void ReleaseStream(EBStream* stream);
void ReleaseCodecContext(EBCodecContext* codec);
void ReleaseFormatContext(EBFormatContext* format);
void ReleaseByteIO(EBByteIOContext* io, int* result);
void CloseCodecState(CodecState* state);

// Fills the caller's view of a demuxed stream from the current stream's parameters.
void FillFromParameters(EBStream* stream);

}  // namespace encbridge
