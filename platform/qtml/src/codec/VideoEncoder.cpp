/*
 * Turns one picture into one compressed frame per call and builds the sample description that goes
 * with the stream. Open checks the codec and the size, then Prepare allocates the working frame,
 * writes the bare description and lets the subclass open its codec and append extensions. After
 * that each Encode validates the picture, converts or copies it into the shared m_frame and hands
 * that to EncodeFrame. The frame, the scaler and the frame count are reused from call to call, so
 * an encoder serves one picture at a time.
 */
#include "VideoEncoder.h"

#include "CodecConfig.h"
#include "CodecPixels.h"
#include "FrameRateControl.h"
#include "PictureColour.h"
#include "RoadPizzaEncoder.h"
#include "VideoLevels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace qtml {

namespace {

using ESides = EQTCodecSides;
using EQuality = EQTCodecQuality;
using EExtension = EQTCodecExtension;

// The upper bound of 0x7FFF is there because the image description stores width and height as
// signed 16-bit numbers.
bool SizeFits(ESides rule, std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return false;
  switch (rule) {
    case ESides::any:
      return true;
    case ESides::even:
      return w % 2 == 0 && h % 2 == 0;
    case ESides::multipleOf4:
      return w % 4 == 0 && h % 4 == 0;
    case ESides::h263Sizes:
      // The picture formats H.263 has without its optional extensions.
      for (auto [sw, sh] : {std::pair{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}})
        if (w == sw && h == sh) return true;
      return false;
  }
  return false;
}

// Planar formats are missing here because Convert sends them to ConvertPlanes first;
// AV_PIX_FMT_NONE becomes paramErr there.
AVPixelFormat SourceFormat(OSType pixelFormat) {
  switch (pixelFormat) {
    case k32BGRAPixelFormat:
      return AV_PIX_FMT_BGR0;  // a DIB's fourth byte is no alpha
    case k24BGRPixelFormat:
      return AV_PIX_FMT_BGR24;
    case k16LE555PixelFormat:
      return AV_PIX_FMT_RGB555LE;
    case k16LE565PixelFormat:
      return AV_PIX_FMT_RGB565LE;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// 'raw ' keeps the depth asked for, in QuickTime's big-endian component order.
AVPixelFormat CodecFormat(const SQTCodec& c, std::int16_t depth) {
  if (c.type != kRawCodecType) return PixelFormatOf(c.pixels);
  if (depth == 32) return AV_PIX_FMT_ARGB;
  if (depth == 16) return AV_PIX_FMT_RGB555BE;
  return AV_PIX_FMT_RGB24;
}

// Must agree with CodecFormat: for 'raw ' any depth but 16 or 32 falls back to 24-bit RGB in both,
// or the description would misstate the pixels.
std::int16_t DescriptionDepth(const SQTCodec& c, std::int16_t depth) {
  if (c.type == kRawCodecType) return depth == 32 || depth == 16 ? depth : 24;
  return c.pixels == EQTCodecPixels::rgb555 ? 16 : 24;
}

// Codec quality onto the MPEG quantiser scale: 1023 gives 1 (finest), 0 gives 31.
int Quantiser(CodecQ quality) {
  // The division is on integers: quality 512 gives 512 * 30 / 1023 = 15, hence scale 16. The min
  // keeps a quality above the maximum from going below scale 1.
  return 31 - int(std::min<CodecQ>(quality, codecMaxQuality) * 30 / codecMaxQuality);
}

// Codec quality onto x264's constant rate factor: 1023 gives 10, normal quality 25, 0 gives 40.
double RateFactor(CodecQ quality) {
  return 40.0 - 30.0 * double(std::min<CodecQ>(quality, codecMaxQuality)) / codecMaxQuality;
}

// FFmpeg's log level is global to the process. It is set a single time, so a level the host
// chooses afterwards is not overwritten by the next encoder.
void QuietLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// Over one of FFmpeg's encoders.
class CVideoEncoder::CFfmpegEncoder final : public CVideoEncoder {
 public:
  using CVideoEncoder::CVideoEncoder;
  // Both calls accept a pointer that is still null, so this also cleans up after an OpenCodec that
  // gave up early.
  ~CFfmpegEncoder() override {
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
  }

 protected:
  // The order matters: the context's fields, then the level derived from them, then the caller's
  // options, then avcodec_open2. The extensions come last because they are built from what the
  // opened encoder reports.
  OSErr OpenCodec() override {
    const AVCodec* codec = avcodec_find_encoder_by_name(m_entry.encoder);
    m_packet = av_packet_alloc();
    if (!codec || !m_packet || !(m_context = avcodec_alloc_context3(codec))) return noCodecErr;
    AVCodecContext* c = m_context;
    const CVideoEncoderSettings& s = m_settings;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = CodecFormat(m_entry, s.depth);
    c->sample_aspect_ratio = {1, 1};
    double fps = s.frameRate > 0 ? s.frameRate : 30.0;
    AVRational rate = av_d2q(fps, 65535);  // MPEG-4 takes at most 16-bit time scales
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    // A size of 1 makes every frame a key frame. With no interval given it is ten seconds of
    // frames: 29.97 fps gives lround(299.7) = 300.
    c->gop_size = !s.temporal          ? 1
                  : s.keyFrameRate > 0 ? s.keyFrameRate
                                       : std::max(1, int(std::lround(fps * 10)));
    // A B-frame waits for a later picture, which would break the rule of one packet out for each
    // frame in.
    c->max_b_frames = 0;
    // hardware_concurrency may return 0 when it cannot tell; the clamp turns that into one thread.
    int threads =
        s.threads > 0 ? s.threads : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // Frame threading would hold pictures back, so only slices are threaded. The second capability
    // covers encoders that run their own threads, such as x264.
    bool slices = (codec->capabilities & (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_OTHER_THREADS));
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = slices ? threads : 1;
    // Has the encoder put its headers into extradata, from which 'avcC' and 'esds' are built
    // below.
    if (m_entry.extension != EExtension::none) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Needs pix_fmt, which decides the range, and must precede avcodec_open2 so that the headers
    // can carry the colour.
    TakeColour(c);
    // The data rate is in bytes, the controller counts bits. The quality sets only the first
    // frame's scale here; after that the sizes reported by EncodeFrame steer it.
    if (s.dataRate > 0 && m_entry.rate == EQTCodecRate::perFrame) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      m_rateControl = std::make_unique<CFrameRateControl>(std::int64_t(s.dataRate) * 8.0, fps,
                                                          Quantiser(s.quality));
    } else if (s.dataRate > 0 && m_entry.quality != EQuality::none) {
      // The buffer holds one second at the full rate: 500000 bytes per second give a rate of
      // 4000000 bits per second and a buffer of 4000000 bits, which DeclareLevel may then lower.
      c->bit_rate = std::int64_t(s.dataRate) * 8;
      c->rc_max_rate = c->bit_rate;
      c->rc_buffer_size = int(std::min<std::int64_t>(c->bit_rate, INT32_MAX));
    } else if (m_entry.quality == EQuality::qscale) {
      c->flags |= AV_CODEC_FLAG_QSCALE;
      // FFmpeg takes quality in lambda units, so the scale of 1 to 31 is multiplied by
      // FF_QP2LAMBDA.
      c->global_quality = FF_QP2LAMBDA * Quantiser(s.quality);
    }
    if (m_entry.quality == EQuality::crf) {
      // A frame out for every frame in: no look-ahead, no B-frames, threads over slices.
      av_opt_set(c->priv_data, "tune", "zerolatency", 0);
      // Left unset when there is a data rate, because FFmpeg's x264 wrapper lets a crf override
      // the bit rate.
      if (s.dataRate <= 0) av_opt_set_double(c->priv_data, "crf", RateFactor(s.quality), 0);
    }
    // Reads the maximum rate and the buffer, so it follows the rate settings; it comes before the
    // options so that a caller's "level" wins.
    DeclareLevel(c, fps);
    // Searching the children reaches the encoder's private options as well as the context's own.
    // An unknown name or a value out of range fails the whole opening.
    for (const auto& [key, value] : s.options)
      if (av_opt_set(c, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0) return paramErr;
    if (avcodec_open2(c, codec, nullptr) < 0) return codecErr;

    // An encoder without headers leaves a null pointer and size 0, which makes a valid empty span.
    std::span<const std::uint8_t> extra(c->extradata, size_t(std::max(c->extradata_size, 0)));
    std::vector<std::uint8_t> payload;
    if (m_entry.extension == EExtension::avcC) {
      if (!BuildAvcConfig(extra, payload)) return codecErr;
      AddExtension(QTFourCC("avcC"), payload);
    } else if (m_entry.extension == EExtension::esds) {
      std::uint32_t bits = std::uint32_t(std::min<std::int64_t>(c->bit_rate, UINT32_MAX));
      // FFmpeg counts the buffer in bits and the descriptor in bytes, hence the division by 8. The
      // values are those left after DeclareLevel and the options.
      BuildEsds({0x20, 0x04, std::uint32_t(c->rc_buffer_size / 8), std::uint32_t(c->rc_max_rate),
                 bits, extra},
                payload);
      AddExtension(QTFourCC("esds"), payload);
    }
    if (m_entry.planar) AddExtension(kColourExtension, ColourExtension(c));
    if (m_entry.sides == ESides::h263Sizes) {
      // H.263's standard sizes imply pixels of 12:11; ours are square, and readers take the
      // description's pixel aspect over the stream's.
      AddExtension(QTFourCC("pasp"), {0, 0, 0, 1, 0, 0, 0, 1});
    }
    return noErr;
  }

  // The lowest level that takes the picture, its rate and the maximum rate, with the buffer
  // held within it; a stream at a fixed quality is judged by its picture and rate alone.
  void DeclareLevel(AVCodecContext* c, double fps) {
    const SVideoStreamShape shape{c->width, c->height, fps, c->rc_max_rate, 0};
    const SVideoLevel* level = nullptr;
    double factor = 1.0;
    if (m_entry.type == kH264CodecType) {
      // x264's profile is High unless an option names another.
      level = LowestH264Level(shape, true);
      factor = H264LevelFactor(true);
    } else if (m_entry.type == kMPEG4VisualCodecType) {
      c->profile = FF_PROFILE_MPEG4_SIMPLE;
      level = LowestMpeg4SimpleLevel(shape);
    }
    // With no level found the encoder is left to its own choice, and the buffer is not capped.
    if (!level) return;
    c->level = level->code;
    // A size of 0 means that no buffer limit was asked for. It must stay 0 and not be replaced by
    // the level's limit.
    if (c->rc_buffer_size > 0)
      c->rc_buffer_size =
          int(std::min<std::int64_t>(c->rc_buffer_size, std::int64_t(level->bufferBits * factor)));
  }

  // Sets the frame's quality before sending, takes the single packet back and copies its bytes
  // out. A rate-controlled frame uses the controller's current scale, otherwise the fixed one from
  // OpenCodec applies.
  OSErr EncodeFrame(AVFrame* frame, std::vector<std::uint8_t>& out, bool& sync) override {
    if (m_rateControl)
      frame->quality = int(std::lround(FF_QP2LAMBDA * m_rateControl->Quantiser()));
    else if (m_context->flags & AV_CODEC_FLAG_QSCALE)
      frame->quality = m_context->global_quality;
    // Leaves the frame type to the encoder, which places key frames by gop_size and its own
    // judgement.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    // The encoder may keep a reference to the frame's buffers after this call, which is why the
    // conversions make the frame writable before they fill it.
    if (avcodec_send_frame(m_context, frame) < 0) return codecErr;
    // Every frame must come out at once: the caller adds it as the next sample.
    if (avcodec_receive_packet(m_context, m_packet) < 0) return codecErr;
    // Only a view of the packet: the bytes must be copied and the size reported before
    // av_packet_unref releases them.
    std::span<const std::uint8_t> bytes(m_packet->data, size_t(m_packet->size));
    if (m_entry.extension == EExtension::avcC)
      AnnexBToLengthPrefixed(bytes, out);
    else
      out.assign(bytes.begin(), bytes.end());
    sync = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Feeds back the coded size, from which the controller sets the next frame's scale; this frame
    // is not encoded again.
    if (m_rateControl) m_rateControl->Encoded(size_t(m_packet->size));
    av_packet_unref(m_packet);
    // A packet that yields no bytes is an error, since it would make an empty sample.
    return out.empty() ? codecErr : noErr;
  }

 private:
  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  std::unique_ptr<CFrameRateControl> m_rateControl;  // a data rate the encoder holds none of
};

// Uses the base class's frame and conversion but no FFmpeg encoder, and adds no extensions to the
// description.
class CVideoEncoder::CRoadPizza final : public CVideoEncoder {
 public:
  using CVideoEncoder::CVideoEncoder;

 protected:
  OSErr OpenCodec() override { return noErr; }
  OSErr EncodeFrame(AVFrame* frame, std::vector<std::uint8_t>& out, bool& sync) override {
    sync = true;
    // FFmpeg gives the line size in bytes while the encoder wants its stride in 16-bit pixels,
    // hence the halving. Failure means the frame is too large for the format's chunk size.
    return EncodeRoadPizza(reinterpret_cast<const std::uint16_t*>(frame->data[0]),
                           frame->linesize[0] / 2, frame->width, frame->height, m_settings.quality,
                           out)
               ? noErr
               : codecSizeErr;
  }
};

// Refuses what the table cannot take before anything is allocated. `err` is set on every path, and
// an encoder whose preparation fails is destroyed here, so a returned pointer is ready for use.
std::unique_ptr<CVideoEncoder> CVideoEncoder::Open(const CVideoEncoderSettings& settings,
                                                   OSErr& err) {
  const SQTCodec* entry = QTFindCodec(settings.codecType);
  if (!entry) {
    err = noCodecErr;
    return nullptr;
  }
  if (!SizeFits(entry->sides, settings.width, settings.height)) {
    err = codecSizeErr;
    return nullptr;
  }
  QuietLog();
  std::unique_ptr<CVideoEncoder> encoder;
  // A table entry that names no FFmpeg encoder is handled by our own Road Pizza compressor.
  if (entry->encoder)
    encoder.reset(new CFfmpegEncoder(settings, *entry));
  else
    encoder.reset(new CRoadPizza(settings, *entry));
  // Kept out of the constructor because it calls the virtual OpenCodec, which cannot reach the
  // subclass while the base is still being built.
  err = encoder->Prepare();
  if (err != noErr) encoder.reset();
  return encoder;
}

// The entry is held by reference and must outlive the encoder. Pictures are not resized, so the
// same height is passed twice and the two scaler spaces come out equal.
CVideoEncoder::CVideoEncoder(const CVideoEncoderSettings& settings, const SQTCodec& entry)
    : m_settings(settings), m_entry(entry) {
  const SPictureColour colour =
      ChoosePictureColour(settings.sourceFormat, settings.colour, settings.height, settings.height);
  m_sourceSpace = colour.sourceSpace;
  m_outputSpace = colour.outputSpace;
}

void CVideoEncoder::TakeColour(AVCodecContext* c) {
  NameColour(ChoosePictureColour(m_settings.sourceFormat, m_settings.colour, m_settings.height,
                                 m_settings.height),
             c);
  // YUVJ420P is FFmpeg's full-range 4:2:0, so the range follows from the pixel format and not from
  // the source's range.
  c->color_range = c->pix_fmt == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

CVideoEncoder::~CVideoEncoder() {
  av_frame_free(&m_frame);
  sws_freeContext(m_scaler);
}

// Allocates the frame in the codec's own format and fills in the description before OpenCodec
// runs, because AddExtension appends to that description.
OSErr CVideoEncoder::Prepare() {
  m_frame = av_frame_alloc();
  if (!m_frame) return memFullErr;
  m_frame->format = CodecFormat(m_entry, m_settings.depth);
  m_frame->width = m_settings.width;
  m_frame->height = m_settings.height;
  if (av_frame_get_buffer(m_frame, 0) < 0) return memFullErr;

  ImageDescription d{};
  d.idSize = sizeof d;
  d.cType = m_entry.type;
  // Capped at lossless, a different ceiling from the one Quantiser and RateFactor use.
  CodecQ quality = std::min<CodecQ>(m_settings.quality, codecLosslessQuality);
  // Temporal quality 0 tells readers that no frame depends on another.
  d.temporalQuality = std::int32_t(m_settings.temporal ? quality : 0);
  d.spatialQuality = std::int32_t(quality);
  d.width = std::int16_t(m_settings.width);
  d.height = std::int16_t(m_settings.height);
  // 72 dots per inch as a 16.16 fixed-point number.
  d.hRes = d.vRes = 72 << 16;
  d.frameCount = 1;
  // The name is a Pascal string: a length byte, then the characters, cut to what the field holds
  // after that byte.
  size_t n = std::min<size_t>(std::strlen(m_entry.compressorName), sizeof d.name - 1);
  d.name[0] = std::uint8_t(n);
  std::memcpy(d.name + 1, m_entry.compressorName, n);
  d.depth = DescriptionDepth(m_entry, m_settings.depth);
  // Says that the pictures use no colour table.
  d.clutID = -1;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d);
  m_description.assign(bytes, bytes + sizeof d);
  return OpenCodec();
}

// Rewrites idSize, the description's first field, in native order after each atom. An 86-byte
// description given 'pasp' with 8 bytes of payload grows by 8 + 8 to 102.
void CVideoEncoder::AddExtension(std::uint32_t type, const std::vector<std::uint8_t>& payload) {
  AppendAtom(type, payload, m_description);
  std::int32_t size = std::int32_t(m_description.size());
  std::memcpy(m_description.data(), &size, sizeof size);
}

// Brings an RGB picture into the codec's format in m_frame; planar ones go to ConvertPlanes. The
// caller has already checked size and row length.
OSErr CVideoEncoder::Convert(const CVideoPicture& picture) {
  if (IsYUV420PixelFormat(picture.pixelFormat)) return ConvertPlanes(picture);
  AVPixelFormat source = SourceFormat(picture.pixelFormat);
  if (source == AV_PIX_FMT_NONE) return paramErr;
  // The scaler is kept between frames. Encode admits a single picture size, so only a change of
  // pixel format calls for a new one.
  if (!m_scaler || m_scalerSource != picture.pixelFormat) {
    sws_freeContext(m_scaler);
    m_scaler =
        sws_getContext(picture.width, picture.height, source, m_frame->width, m_frame->height,
                       AVPixelFormat(m_frame->format), kRgbScalerFlags, nullptr, nullptr, nullptr);
    m_scalerSource = picture.pixelFormat;
    if (!m_scaler) return codecErr;
    const bool full = m_frame->format == AV_PIX_FMT_YUVJ420P;
    // RGB input is full range, hence the 1 after the source matrix; the output is full range only
    // for YUVJ420P. The last three values are neutral: no brightness shift, contrast and
    // saturation of 1.0 in 16.16.
    sws_setColorspaceDetails(m_scaler, sws_getCoefficients(m_outputSpace), 1,
                             sws_getCoefficients(m_outputSpace), full ? 1 : 0, 0, 1 << 16, 1 << 16);
  }
  // Gives the frame fresh buffers if the encoder still holds the previous ones, which must not be
  // overwritten.
  if (av_frame_make_writable(m_frame) < 0) return memFullErr;
  const std::uint8_t* planes[4] = {picture.base, nullptr, nullptr, nullptr};
  int strides[4] = {picture.rowBytes, 0, 0, 0};
  if (source == AV_PIX_FMT_BGR24) {
    // The scaler's 24-bit readers load whole words past the last row's end: the picture is
    // read from a copy with room behind it.
    const size_t row = size_t(picture.width) * 3;
    // Made once for the picture's size: only its rows are written, and the room stays zero.
    const size_t need = row * size_t(picture.height) + kScalerSlack;
    if (m_slack.size() != need) m_slack.assign(need, 0);
    // Copies row by row because the source rows may be padded while the copy's are packed: a width
    // of 101 takes 303 bytes a row.
    for (std::int32_t y = 0; y < picture.height; ++y)
      std::memcpy(m_slack.data() + size_t(y) * row,
                  picture.base + size_t(y) * size_t(picture.rowBytes), row);
    planes[0] = m_slack.data();
    strides[0] = int(row);
  }
  sws_scale(m_scaler, planes, strides, 0, picture.height, m_frame->data, m_frame->linesize);
  return noErr;
}

OSErr CVideoEncoder::ConvertPlanes(const CVideoPicture& picture) {
  const std::uint8_t* planes[4] = {picture.base, picture.chroma[0], picture.chroma[1], nullptr};
  const int strides[4] = {picture.rowBytes, picture.chromaRowBytes, picture.chromaRowBytes, 0};
  if (av_frame_make_writable(m_frame) < 0) return memFullErr;
  // Full-range numbers cannot take the plain copy below, since a YUV420P codec frame is labelled
  // as limited range and would show them with the wrong contrast.
  const bool full = picture.pixelFormat == kYUV420FullRangePixelFormat;
  // What the codec takes as it stands: copied in, nothing converted.
  if (m_frame->format == AV_PIX_FMT_YUV420P && !full && m_sourceSpace == m_outputSpace) {
    // Width and height are in luma pixels; FFmpeg works out the chroma planes' smaller size
    // itself, rounding odd sides up.
    av_image_copy(m_frame->data, m_frame->linesize, planes, strides, AV_PIX_FMT_YUV420P,
                  picture.width, picture.height);
    return noErr;
  }
  if (!m_scaler || m_scalerSource != picture.pixelFormat) {
    sws_freeContext(m_scaler);
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(AVPixelFormat(m_frame->format));
    // An RGB target needs the full-width chroma flags, and it is also written in full range.
    const bool rgb = out && (out->flags & AV_PIX_FMT_FLAG_RGB);
    m_scaler = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, m_frame->width,
                              m_frame->height, AVPixelFormat(m_frame->format),
                              rgb ? kRgbScalerFlags : SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_scalerSource = picture.pixelFormat;
    if (!m_scaler) return codecErr;
    const bool outFull = rgb || m_frame->format == AV_PIX_FMT_YUVJ420P;
    // 'y420' into a YUVJ420P frame goes from range 0 to 1, stretching luma 16 to 235 over 0 to
    // 255; the full-range format goes in with range 1 on both sides.
    sws_setColorspaceDetails(m_scaler, sws_getCoefficients(m_sourceSpace), full ? 1 : 0,
                             sws_getCoefficients(m_outputSpace), outFull ? 1 : 0, 0, 1 << 16,
                             1 << 16);
  }
  sws_scale(m_scaler, planes, strides, 0, picture.height, m_frame->data, m_frame->linesize);
  return noErr;
}

OSErr CVideoEncoder::Encode(const CVideoPicture& picture, std::vector<std::uint8_t>& out,
                            bool& sync) {
  // Cleared before the checks, so a refused picture cannot leave the previous frame's bytes
  // behind.
  out.clear();
  sync = false;
  const bool planar = IsYUV420PixelFormat(picture.pixelFormat);
  // Unknown formats are counted as 2 bytes here and get their paramErr from Convert.
  int bytesPerPixel = planar                                      ? 1
                      : picture.pixelFormat == k32BGRAPixelFormat ? 4
                      : picture.pixelFormat == k24BGRPixelFormat  ? 3
                                                                  : 2;
  // The row test also refuses a negative rowBytes, so a bottom-up picture must be turned over by
  // the caller.
  if (!picture.base || picture.width != m_settings.width || picture.height != m_settings.height ||
      picture.rowBytes < picture.width * bytesPerPixel)
    return paramErr;
  // Chroma rows round up: a luma width of 101 needs at least 51 bytes.
  if (planar && (!picture.chroma[0] || !picture.chroma[1] ||
                 picture.chromaRowBytes < (picture.width + 1) / 2))
    return paramErr;
  if (OSErr err = Convert(picture); err != noErr) return err;
  // Time stamps count frames in units of the encoder's time base. The count moves on only after
  // success, so a failed picture leaves no gap in them.
  m_frame->pts = m_frames;
  OSErr err = EncodeFrame(m_frame, out, sync);
  if (err == noErr) ++m_frames;
  return err;
}

}  // namespace qtml
