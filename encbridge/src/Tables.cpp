/*
 * Translates pixel format and codec numbers between the old enumeration and the current libraries,
 * and describes the libraries' codecs and formats in records of the old layout. A description is
 * built on first request, registered, and kept in a map under the library's own pointer, so that
 * asking again gives the same address. One lock covers all three maps from lookup to storing. The
 * registry's lock is taken while it is held, so the registry must not call back into these
 * functions.
 */
#include "BridgeInternal.h"

#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace encbridge {
namespace {

struct PixelFormatPair {
  int32_t old;
  AVPixelFormat current;
};

// The old enumeration's numbers (see encbridge.h) and what they are called now.
constexpr PixelFormatPair kPixelFormats[] = {
    {EB_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},     {EB_PIX_FMT_YUYV422, AV_PIX_FMT_YUYV422},
    {EB_PIX_FMT_RGB24, AV_PIX_FMT_RGB24},         {EB_PIX_FMT_BGR24, AV_PIX_FMT_BGR24},
    {EB_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P},     {EB_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P},
    {EB_PIX_FMT_RGB32, AV_PIX_FMT_RGB32},         {EB_PIX_FMT_YUV410P, AV_PIX_FMT_YUV410P},
    {EB_PIX_FMT_YUV411P, AV_PIX_FMT_YUV411P},     {EB_PIX_FMT_RGB565, AV_PIX_FMT_RGB565},
    {EB_PIX_FMT_RGB555, AV_PIX_FMT_RGB555},       {EB_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY8},
    {EB_PIX_FMT_MONOWHITE, AV_PIX_FMT_MONOWHITE}, {EB_PIX_FMT_MONOBLACK, AV_PIX_FMT_MONOBLACK},
    {EB_PIX_FMT_PAL8, AV_PIX_FMT_PAL8},           {EB_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P},
    {EB_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ422P},   {EB_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ444P},
    {EB_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422},
};

struct CodecIdPair {
  int32_t old;
  AVCodecID current;
};

constexpr CodecIdPair kCodecIds[] = {
    {EB_CODEC_ID_NONE, AV_CODEC_ID_NONE},
    {EB_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG1VIDEO},
    {EB_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG2VIDEO},
    {EB_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG4},
    {EB_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16LE},
    {EB_CODEC_ID_MP2, AV_CODEC_ID_MP2},
    {EB_CODEC_ID_MP3, AV_CODEC_ID_MP3},
    {EB_CODEC_ID_AAC, AV_CODEC_ID_AAC},
};

// Keeps the translated lists beside the record whose pointers refer to them, so they live equally
// long.
struct CodecHolder {
  EBCodec record{};
  std::vector<int32_t> pixelFormats;
  std::vector<int32_t> sampleRates;
};

struct Descriptions {
  std::mutex lock;
  std::map<const void*, std::unique_ptr<CodecHolder>> codecs;
  std::map<const void*, std::unique_ptr<EBOutputFormat>> outputs;
  std::map<const void*, std::unique_ptr<EBInputFormat>> inputs;
};

Descriptions& TheDescriptions() {
  static Descriptions descriptions;
  return descriptions;
}

}  // namespace

AVPixelFormat PixelFormatFromOld(int32_t old) {
  for (const auto& p : kPixelFormats)
    if (p.old == old) return p.current;
  // Callers must expect this: ff_img_convert, for one, answers it with -1.
  return AV_PIX_FMT_NONE;
}

int32_t PixelFormatToOld(AVPixelFormat current) {
  for (const auto& p : kPixelFormats)
    if (p.current == current) return p.old;
  return EB_PIX_FMT_NONE;
}

// Ids outside the table have the same numbers in both generations for the codecs the
// system could name; they pass unchanged.
AVCodecID CodecIdFromOld(int32_t old) {
  for (const auto& p : kCodecIds)
    if (p.old == old) return p.current;
  return static_cast<AVCodecID>(old);
}

int32_t CodecIdToOld(AVCodecID current) {
  for (const auto& p : kCodecIds)
    if (p.current == current) return p.old;
  return static_cast<int32_t>(current);
}

EBCodec* CodecRecord(const AVCodec* codec) {
  if (!codec) return nullptr;
  Descriptions& d = TheDescriptions();
  std::lock_guard<std::mutex> hold(d.lock);
  try {
    // Indexing creates an empty entry, so a null slot means either a first request or an earlier
    // one that failed; both build the record now.
    auto& slot = d.codecs[codec];
    if (!slot) {
      auto holder = std::make_unique<CodecHolder>();
      if (codec->pix_fmts) {
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
          int32_t old = PixelFormatToOld(*f);
          // Formats without an old number are left out: a codec offering YUV420P and a 10-bit
          // format lists only YUV420P before the end mark.
          if (old != EB_PIX_FMT_NONE) holder->pixelFormats.push_back(old);
        }
        holder->pixelFormats.push_back(EB_PIX_FMT_NONE);
      }
      if (codec->supported_samplerates) {
        for (const int* r = codec->supported_samplerates; *r; ++r)
          holder->sampleRates.push_back(*r);
        // Ends the list with 0, as the library's own list does.
        holder->sampleRates.push_back(0);
      }
      EBCodec& r = holder->record;
      r.bridge_tag = EB_TAG_CODEC;
      r.name = codec->name;
      r.type = codec->type;
      r.id = CodecIdToOld(codec->id);
      r.capabilities = codec->capabilities;
      // Null says the codec names no formats, while a list holding only the end mark says none
      // could be translated. The address is taken after the last push_back, since growing the
      // vector would move it.
      r.pix_fmts = codec->pix_fmts ? holder->pixelFormats.data() : nullptr;
      r.supported_samplerates = codec->supported_samplerates ? holder->sampleRates.data() : nullptr;
      r.bridge_internal = const_cast<AVCodec*>(codec);
      // On failure the holder is freed on return and the slot stays empty, so a later request
      // tries again.
      if (!RegisterRecord(&r, Kind::Codec)) return nullptr;
      // Moves only the owning pointer: the record keeps the address that was just registered.
      slot = std::move(holder);
    }
    return &slot->record;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The texts are not copied; they remain the library's. Callers compare and keep this pointer, so
// it must stay the same for a given format.
EBOutputFormat* OutputFormatRecord(const AVOutputFormat* format) {
  if (!format) return nullptr;
  Descriptions& d = TheDescriptions();
  std::lock_guard<std::mutex> hold(d.lock);
  try {
    auto& slot = d.outputs[format];
    if (!slot) {
      auto r = std::make_unique<EBOutputFormat>();
      r->bridge_tag = EB_TAG_OUTPUT_FORMAT;
      r->name = format->name;
      r->long_name = format->long_name;
      r->mime_type = format->mime_type;
      r->extensions = format->extensions;
      r->audio_codec = CodecIdToOld(format->audio_codec);
      r->video_codec = CodecIdToOld(format->video_codec);
      r->flags = format->flags;
      // The cast only fits the field's type; ff_av_write_header reads the pointer back as const.
      r->bridge_internal = const_cast<AVOutputFormat*>(format);
      if (!RegisterRecord(r.get(), Kind::OutputFormat)) return nullptr;
      slot = std::move(r);
    }
    return slot.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Works like the output side, with its own map and tag. ff_av_open_input_file checks that tag
// before it uses bridge_internal.
EBInputFormat* InputFormatRecord(const AVInputFormat* format) {
  if (!format) return nullptr;
  Descriptions& d = TheDescriptions();
  std::lock_guard<std::mutex> hold(d.lock);
  try {
    auto& slot = d.inputs[format];
    if (!slot) {
      auto r = std::make_unique<EBInputFormat>();
      r->bridge_tag = EB_TAG_INPUT_FORMAT;
      r->name = format->name;
      r->long_name = format->long_name;
      r->flags = format->flags;
      r->bridge_internal = const_cast<AVInputFormat*>(format);
      if (!RegisterRecord(r.get(), Kind::InputFormat)) return nullptr;
      slot = std::move(r);
    }
    return slot.get();
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a null record, because an exception must not pass through the
    // C entry points.
    return nullptr;
  }
}

}  // namespace encbridge
