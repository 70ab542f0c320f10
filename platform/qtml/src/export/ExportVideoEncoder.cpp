#include "ExportVideoEncoder.h"

#include "codec/CodecPixels.h"
#include "codec/FrameRateControl.h"
#include "codec/PictureColour.h"
#include "codec/RoadPizzaEncoder.h"
#include "qtml/QTCodecTable.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace qtml {
namespace {

// Codec quality 0..1023 onto a scale from `worst` to `best`, normal quality (512) at
// `normal`.
double QualityScale(CodecQ q, double worst, double normal, double best) {
  // Two straight lines meet at normal quality, so that setting lands exactly on `normal`. With 31,
  // 6 and 2, quality 0 gives 31, 256 gives 18.5, 512 gives 6 and the maximum gives 2. Values above
  // the maximum are clamped first, since they would run past `best`.
  q = std::min<CodecQ>(q, codecMaxQuality);
  if (q <= codecNormalQuality) return worst + (normal - worst) * q / double(codecNormalQuality);
  return normal +
         (best - normal) * (q - codecNormalQuality) / double(codecMaxQuality - codecNormalQuality);
}

// Null means that no profile option is set and the encoder picks one itself.
const char* X264Profile(EVideoProfile p) {
  switch (p) {
    case EVideoProfile::h264ConstrainedBaseline:
      return "baseline";
    case EVideoProfile::h264Main:
      return "main";
    case EVideoProfile::h264High:
      return "high";
    default:
      return nullptr;
  }
}

}  // namespace

OSErr CExportVideoEncoder::Open(const SVideoPlan& plan, bool globalHeader,
                                const SPictureSource& source) {
  m_source = source;
  m_sourceFull = source.pixelFormat == kYUV420FullRangePixelFormat;
  const SQTCodec* entry = QTFindCodec(plan.codec);
  if (!entry) return noCodecErr;
  if (!entry->encoder) return OpenRoadPizza(plan, PixelFormatOf(entry->pixels));
  const AVCodec* codec = avcodec_find_encoder_by_name(entry->encoder);
  if (!codec) return noCodecErr;
  m_context.reset(avcodec_alloc_context3(codec));
  m_picture.reset(av_frame_alloc());
  m_packet.reset(av_packet_alloc());
  if (!m_context || !m_picture || !m_packet) return memFullErr;

  AVCodecContext* c = m_context.get();
  AVPixelFormat format = PixelFormatOf(entry->pixels);
  c->pix_fmt = format;
  c->width = plan.width;
  c->height = plan.height;
  c->sample_aspect_ratio = {1, 1};
  c->time_base = {plan.rate.den, plan.rate.num};
  c->framerate = {plan.rate.num, plan.rate.den};
  c->gop_size = plan.keyInterval;
  c->max_b_frames = 0;
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  TakeColour(format);

  if (plan.bitRate > 0 && entry->rate == EQTCodecRate::perFrame) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    m_rateControl = std::make_unique<CFrameRateControl>(double(plan.bitRate), plan.rate.Value(),
                                                        QualityScale(plan.quality, 31, 6, 2));
  } else if (plan.bitRate > 0) {
    c->bit_rate = plan.bitRate;
    if (plan.maxBitRate > 0) {
      // Near the maximum rate the rate control aims below it: the start of a stream and a
      // hard passage overshoot what was aimed at (FFmpeg's own MPEG-4 and H.263 rate
      // control by a tenth and more), and the cap holds for the file as a whole.
      double aim = plan.codec == kH264CodecType ? 0.95 : 0.8;
      c->bit_rate = std::min<std::int64_t>(plan.bitRate, std::int64_t(plan.maxBitRate * aim));
      c->rc_max_rate = plan.maxBitRate;
      c->rc_buffer_size = plan.bufferBits;
      // A buffer fuller at the start than it can be makes the rate control stuff frames
      // past what a frame can hold, and the encoder refuses them.
      c->rc_initial_buffer_occupancy = plan.bufferBits / 2;
    }
  } else if (entry->quality == EQTCodecQuality::qscale) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = int(FF_QP2LAMBDA * QualityScale(plan.quality, 31, 6, 2));
  }

  AVDictionary* options = nullptr;
  if (plan.codec == kH264CodecType) {
    // Below 720 lines a frame thread for three rows of macroblocks, at most x264's own one
    // and a half per core: at x264's one for two rows its threads wait on each other's rows
    // and take some 5 % more processor time (on 15 cores 640x480 has 10 in place of 15,
    // 960x540 11 in place of 17, for at most 5 % more wall time). From 720 lines x264's own:
    // there fewer threads cost more wall time (1280x720: 15 in place of 22, 9 %) than they
    // save (3 %).
    const int rows = (plan.height + 15) / 16;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    c->thread_count = plan.height < 720 ? std::clamp(rows / 3, 1, std::max(1, cores * 3 / 2)) : 0;
    c->thread_type = FF_THREAD_FRAME;
    c->max_b_frames = -1;  // the preset's
    av_dict_set(&options, "preset", "medium", 0);
    if (const char* profile = X264Profile(plan.profile))
      av_dict_set(&options, "profile", profile, 0);
    if (plan.level > 0) c->level = plan.level;
    if (plan.profile == EVideoProfile::h264Main) {
      // Set-top players of this class decode B-frames but not B-frame pyramids or weighted
      // prediction of P-frames.
      av_dict_set(&options, "b-pyramid", "none", 0);
      av_dict_set(&options, "weightp", "none", 0);
    }
    if (plan.bitRate <= 0)
      av_dict_set(&options, "crf", std::to_string(QualityScale(plan.quality, 40, 23, 14)).c_str(),
                  0);
  } else if (plan.codec == kMPEG4VisualCodecType) {
    c->profile = FF_PROFILE_MPEG4_SIMPLE;
    if (plan.level > 0) c->level = plan.level;
  }
  int err = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (err < 0) return err == AVERROR(ENOMEM) ? memFullErr : codecErr;

  m_picture->format = c->pix_fmt;
  m_picture->width = c->width;
  m_picture->height = c->height;
  if (av_frame_get_buffer(m_picture.get(), 0) < 0) return memFullErr;
  m_hasPicture = false;
  return noErr;
}

void CExportVideoEncoder::TakeColour(AVPixelFormat format) {
  AVCodecContext* c = m_context.get();
  const SPictureColour colour =
      ChoosePictureColour(m_source.pixelFormat, m_source.colour, m_source.height, c->height);
  NameColour(colour, c);
  c->color_range = format == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  m_sourceSpace = colour.sourceSpace;
  m_outputSpace = colour.outputSpace;
}

OSErr CExportVideoEncoder::OpenRoadPizza(const SVideoPlan& plan, AVPixelFormat format) {
  // The codec's parameters for the muxer; the frames come from our own encoder.
  m_context.reset(avcodec_alloc_context3(nullptr));
  m_picture.reset(av_frame_alloc());
  m_packet.reset(av_packet_alloc());
  if (!m_context || !m_picture || !m_packet) return memFullErr;
  AVCodecContext* c = m_context.get();
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->codec_id = AV_CODEC_ID_RPZA;
  c->pix_fmt = format;
  c->width = plan.width;
  c->height = plan.height;
  c->sample_aspect_ratio = {1, 1};
  c->time_base = {plan.rate.den, plan.rate.num};
  c->framerate = {plan.rate.num, plan.rate.den};
  TakeColour(format);
  m_picture->format = c->pix_fmt;
  m_picture->width = c->width;
  m_picture->height = c->height;
  if (av_frame_get_buffer(m_picture.get(), 0) < 0) return memFullErr;
  m_ownEncoder = true;
  m_quality = plan.quality;
  m_hasPicture = false;
  return noErr;
}

OSErr CExportVideoEncoder::EncodeRoadPizzaPicture(std::int64_t index, IPacketSink& sink,
                                                  int streamIndex) {
  const auto* pixels = reinterpret_cast<const std::uint16_t*>(m_picture->data[0]);
  // linesize counts bytes and may include padding; halving it gives the row stride in 16-bit
  // pixels.
  if (!EncodeRoadPizza(pixels, m_picture->linesize[0] / 2, m_picture->width, m_picture->height,
                       m_quality, m_bytes))
    return codecErr;
  if (av_new_packet(m_packet.get(), int(m_bytes.size())) < 0) return memFullErr;
  std::memcpy(m_packet->data, m_bytes.data(), m_bytes.size());
  // No frame is reordered, so decoding and presentation times are equal. These fields are set
  // after av_new_packet because it resets them.
  m_packet->pts = m_packet->dts = index;
  m_packet->duration = 1;
  m_packet->flags |= AV_PKT_FLAG_KEY;  // every frame stands alone
  OSErr written = sink.WritePacket(m_packet.get(), streamIndex, m_context->time_base);
  av_packet_unref(m_packet.get());
  return written;
}

OSErr CExportVideoEncoder::WritablePicture() {
  // The encoder may still hold the previous picture: then a new one, whose old bytes nobody
  // needs copied.
  if (av_frame_is_writable(m_picture.get())) return noErr;
  const AVCodecContext* c = m_context.get();
  av_frame_unref(m_picture.get());
  m_picture->format = c->pix_fmt;
  m_picture->width = c->width;
  m_picture->height = c->height;
  return av_frame_get_buffer(m_picture.get(), 0) < 0 ? memFullErr : noErr;
}

SwsContext* CExportVideoEncoder::Scaler(AVPixelFormat format, std::uint16_t width,
                                        std::uint16_t height) {
  if (m_scale && format == m_scaleFormat && width == m_sourceWidth && height == m_sourceHeight)
    return m_scale.get();
  const AVCodecContext* c = m_context.get();
  const bool rgbIn = format == AV_PIX_FMT_BGRA;
  const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(c->pix_fmt);
  const bool rgbOut = out && (out->flags & AV_PIX_FMT_FLAG_RGB);
  m_scale.reset(sws_getContext(width, height, format, c->width, c->height, c->pix_fmt,
                               rgbIn || rgbOut ? kRgbScalerFlags : SWS_BICUBIC, nullptr, nullptr,
                               nullptr));
  if (!m_scale) return nullptr;
  const bool sourceFull = rgbIn || m_sourceFull;
  const bool outputFull = rgbOut || c->pix_fmt == AV_PIX_FMT_YUVJ420P;
  sws_setColorspaceDetails(m_scale.get(), sws_getCoefficients(m_sourceSpace), sourceFull ? 1 : 0,
                           sws_getCoefficients(m_outputSpace), outputFull ? 1 : 0, 0, 1 << 16,
                           1 << 16);
  m_scaleFormat = format;
  m_sourceWidth = width;
  m_sourceHeight = height;
  return m_scale.get();
}

OSErr CExportVideoEncoder::SetPicture(const std::uint8_t* bgra, std::uint16_t width,
                                      std::uint16_t height, std::int32_t rowBytes) {
  if (!m_context || !bgra || width == 0 || height == 0 || rowBytes < std::int32_t(width) * 4)
    return paramErr;
  SwsContext* scaler = Scaler(AV_PIX_FMT_BGRA, width, height);
  if (!scaler) return codecErr;
  if (OSErr err = WritablePicture(); err != noErr) return err;
  const std::uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
  const int strides[4] = {rowBytes, 0, 0, 0};
  sws_scale(scaler, planes, strides, 0, height, m_picture->data, m_picture->linesize);
  m_hasPicture = true;
  return noErr;
}

OSErr CExportVideoEncoder::SetPlanarPicture(const std::uint8_t* bytes, std::uint16_t width,
                                            std::uint16_t height) {
  const AVCodecContext* c = m_context.get();
  if (!c || !bytes || width == 0 || height == 0) return paramErr;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const std::uint8_t* planes[4] = {
      bytes, bytes + size_t(width) * height,
      bytes + size_t(width) * height + size_t(chromaWidth) * size_t(chromaHeight), nullptr};
  const int strides[4] = {width, chromaWidth, chromaWidth, 0};
  if (OSErr err = WritablePicture(); err != noErr) return err;
  // What the encoder takes as it stands: the planes are copied in, nothing converted.
  if (c->pix_fmt == AV_PIX_FMT_YUV420P && width == c->width && height == c->height &&
      !m_sourceFull && m_sourceSpace == m_outputSpace) {
    av_image_copy(m_picture->data, m_picture->linesize, planes, strides, AV_PIX_FMT_YUV420P, width,
                  height);
    m_hasPicture = true;
    return noErr;
  }
  SwsContext* scaler = Scaler(AV_PIX_FMT_YUV420P, width, height);
  if (!scaler) return codecErr;
  sws_scale(scaler, planes, strides, 0, height, m_picture->data, m_picture->linesize);
  m_hasPicture = true;
  return noErr;
}

OSErr CExportVideoEncoder::EncodePicture(std::int64_t index, IPacketSink& sink, int streamIndex) {
  if (!m_hasPicture) return paramErr;
  if (m_ownEncoder) return EncodeRoadPizzaPicture(index, sink, streamIndex);
  m_picture->pts = index;
  m_picture->pict_type = AV_PICTURE_TYPE_NONE;
  // A fixed quantiser is taken from each frame, not from the context.
  if (m_rateControl)
    m_picture->quality = int(std::lround(FF_QP2LAMBDA * m_rateControl->Quantiser()));
  else if (m_context->flags & AV_CODEC_FLAG_QSCALE)
    m_picture->quality = m_context->global_quality;
  if (avcodec_send_frame(m_context.get(), m_picture.get()) < 0) return codecErr;
  return Drain(sink, streamIndex);
}

OSErr CExportVideoEncoder::Flush(IPacketSink& sink, int streamIndex) {
  // A track that was never opened has nothing to flush either.
  if (!m_context || m_ownEncoder) return noErr;
  // A null frame marks the end of input, after which no more pictures can be encoded. AVERROR_EOF
  // means that this was already done, so a repeated Flush is no error.
  int err = avcodec_send_frame(m_context.get(), nullptr);
  if (err < 0 && err != AVERROR_EOF) return codecErr;
  return Drain(sink, streamIndex);
}

OSErr CExportVideoEncoder::Drain(IPacketSink& sink, int streamIndex) {
  for (;;) {
    int err = avcodec_receive_packet(m_context.get(), m_packet.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return noErr;
    if (err < 0) return codecErr;
    if (m_packet->duration <= 0) m_packet->duration = 1;
    if (m_rateControl) m_rateControl->Encoded(size_t(m_packet->size));
    OSErr written = sink.WritePacket(m_packet.get(), streamIndex, m_context->time_base);
    av_packet_unref(m_packet.get());
    if (written != noErr) return written;
  }
}

}  // namespace qtml
