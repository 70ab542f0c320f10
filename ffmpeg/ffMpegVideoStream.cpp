#include "ffmpeg/ffMpegVideoStream.h"

#include <cstdio>
#include <cstring>

#include "dshow/Errors.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegErrors.h"

namespace {

// Frees a bridge frame on every way out.
struct StFrame {
  EBFrame* frame = ff_avcodec_alloc_frame();
  ~StFrame() {
    if (frame) ff_av_free(frame);
  }
  EBPicture* Picture() const { return reinterpret_cast<EBPicture*>(frame); }
};

// Threads of the video encoder. MPEG-4 Part 2 (and MPEG-1 and -2) encode a picture's
// slices at once; a slice begins with a resync marker, a tool of the simple profile every
// player decodes. Encoders without slices ignore the count.
constexpr int32_t kEncoderThreads = 4;

bool NeedsGlobalHeader(const EBOutputFormat* format) {
  if (!format || !format->name) return false;
  for (const char* name : {"mp4", "mov", "3gp", "psp"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

}  // namespace

INT CffMpegVideoStream::ffPixelFormatFromCode(INT code) {
  switch (code) {
    case kPixelFormatIYUV:
    case kPixelFormatIYUVNoSubtype:
      return EB_PIX_FMT_YUV420P;
    case kPixelFormatYUY2:
      return EB_PIX_FMT_YUYV422;
    case kPixelFormatUYVY:
      return EB_PIX_FMT_UYVY422;
    case kPixelFormatRGB24:
      return EB_PIX_FMT_BGR24;
    case kPixelFormatRGB32NoSubtype:
      return EB_PIX_FMT_RGB32;
    case kPixelFormatRGB565:
      return EB_PIX_FMT_RGB565;
    case kPixelFormatRGB555:
      return EB_PIX_FMT_RGB555;
    default:
      return EB_PIX_FMT_NONE;
  }
}

INT CffMpegVideoStream::CodeFromffPixelFormat(INT format) {
  switch (format) {
    case EB_PIX_FMT_YUV420P:
      return kPixelFormatIYUV;
    case EB_PIX_FMT_YUYV422:
      return kPixelFormatYUY2;
    case EB_PIX_FMT_UYVY422:
      return kPixelFormatUYVY;
    case EB_PIX_FMT_BGR24:
      return kPixelFormatRGB24;
    case EB_PIX_FMT_RGB32:
      return kPixelFormatRGB32NoSubtype;
    case EB_PIX_FMT_RGB565:
      return kPixelFormatRGB565;
    case EB_PIX_FMT_RGB555:
      return kPixelFormatRGB555;
    default:
      return kPixelFormatNone;
  }
}

std::string CffMpegVideoStream::DescribeRefusal(int32_t result) const {
  char text[96];
  std::snprintf(text, sizeof text, "the video encoder refused a picture of %u x %u at %.2f",
                static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), m_frameRate);
  return std::string(text) + " frames per second (" + ffRefusalText(result) + ")";
}

bool CffMpegVideoStream::ConfigureCodec() {
  if (!m_stream || m_width == 0 || m_height == 0 || m_frameRate == 0.0)
    return Fail(E_INVALIDARG, "the video has no picture size or frame rate");
  EBCodecContext* c = m_stream->codec;
  c->codec_type = EB_CODEC_TYPE_VIDEO;
  c->codec_id = m_codecId;
  c->bit_rate = m_bitRate;
  c->bit_rate_tolerance = 1000;
  c->width = m_width;
  c->height = m_height;
  // One tick a frame: the exact rate when the input's frame time gave one, else the
  // rounded rate in 90 kHz ticks.
  c->time_base = m_exactFrameRate.IsKnown()
                     ? EBRational{m_exactFrameRate.den, m_exactFrameRate.num}
                     : EBRational{static_cast<int32_t>(90000.0 / m_frameRate + 0.5), 90000};
  c->gop_size = 12;
  c->sample_aspect_ratio = ff_av_d2q(m_height * m_aspectRatio / m_width, 255);
  c->me_method = EB_ME_EPZS;
  c->qmin = 2;
  c->qmax = 31;
  c->lmin = 236;
  c->lmax = 3658;
  c->mb_lmin = 236;
  c->mb_lmax = 3658;
  c->max_qdiff = 3;
  c->qcompress = 0.5f;
  c->qblur = 0.5f;
  c->rc_eq = "tex^qComp";
  c->rc_qsquish = 0.0f;
  c->rc_max_rate = 0;
  c->rc_min_rate = 0;
  c->rc_buffer_size = 0;
  c->rc_initial_buffer_occupancy = 0;
  c->rc_buffer_aggressivity = 1.0f;
  c->rc_initial_cplx = 0.0f;
  c->i_quant_factor = -0.8f;
  c->i_quant_offset = 0.0f;
  c->b_quant_factor = 1.25f;
  c->b_quant_offset = 1.25f;
  c->intra_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->inter_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->intra_matrix = nullptr;
  c->inter_matrix = nullptr;
  c->pre_me = 0;
  c->me_range = 0;
  c->me_threshold = 0;
  c->mb_threshold = 0;
  c->me_penalty_compensation = 256;
  c->intra_dc_precision = 0;
  c->scenechange_threshold = 0;
  c->frame_skip_threshold = 0;
  c->frame_skip_factor = 0;
  c->frame_skip_exp = 0;
  c->strict_std_compliance = 0;
  c->error_rate = 0;
  c->workaround_bugs = 1;
  // Slices encoded on threads of the encoder's own; a fixed count, so that the file is the
  // same on any machine.
  c->thread_count = kEncoderThreads;
  if (m_codecId == EB_CODEC_ID_MPEG1VIDEO) c->mb_decision = 2;
  if (m_codecId == EB_CODEC_ID_MPEG2VIDEO) c->max_b_frames = 2;
  if (NeedsGlobalHeader(m_context->oformat)) c->flags |= EB_CODEC_FLAG_GLOBAL_HEADER;
  c->pix_fmt = ffPixelFormatFromCode(kPixelFormatIYUV);
  return true;
}

void CffMpegVideoStream::BeforeOpen(EBCodec* codec) {
  if (codec->pix_fmts && codec->pix_fmts[0] != EB_PIX_FMT_NONE)
    m_stream->codec->pix_fmt = codec->pix_fmts[0];
}

bool CffMpegVideoStream::AfterOpen() {
  const EBCodecContext* c = m_stream->codec;
  if (m_pixelFormat == CodeFromffPixelFormat(c->pix_fmt)) return true;
  int32_t size = ff_avpicture_get_size(c->pix_fmt, m_width, m_height);
  if (size > 0 && m_conversion.Reserve(static_cast<DWORD>(size), false, false)) return true;
  return Fail(E_OUTOFMEMORY, "out of memory for converting the pictures");
}

bool CffMpegVideoStream::EncodeFrame(const BYTE* data, DWORD size, double, double) {
  EBCodecContext* c = m_stream->codec;
  // A format change during the export reaches this stream, but the open encoder keeps the
  // picture size it was opened with.
  if (m_width != c->width || m_height != c->height)
    return Fail(VFW_E_TYPE_NOT_ACCEPTED,
                "the picture size changed during the export, from " + std::to_string(c->width) +
                    " x " + std::to_string(c->height) + " to " + std::to_string(m_width) + " x " +
                    std::to_string(m_height));
  const INT inputFormat = ffPixelFormatFromCode(m_pixelFormat);
  // A sample shorter than one picture would be read past its end.
  int32_t needed = ff_avpicture_get_size(inputFormat, m_width, m_height);
  if (!data || needed <= 0 || size < static_cast<DWORD>(needed))
    return Fail(E_INVALIDARG, "a picture arrived shorter than its size says");
  StFrame frame;
  if (!frame.frame) return Fail(E_OUTOFMEMORY, "out of memory for a picture");
  BYTE* input = const_cast<BYTE*>(data);  // the encoder only reads it
  if (m_pixelFormat == CodeFromffPixelFormat(c->pix_fmt)) {
    ff_avpicture_fill(frame.Picture(), input, c->pix_fmt, m_width, m_height);
  } else {
    // The conversion buffer exists only when the format at the open needed it.
    int32_t converted = ff_avpicture_get_size(c->pix_fmt, m_width, m_height);
    if (converted <= 0 || m_conversion.Capacity() < static_cast<DWORD>(converted)) return false;
    StFrame source;
    if (!source.frame) return Fail(E_OUTOFMEMORY, "out of memory for a picture");
    ff_avpicture_fill(source.Picture(), input, inputFormat, m_width, m_height);
    ff_avpicture_fill(frame.Picture(), m_conversion.Data(), c->pix_fmt, m_width, m_height);
    if (ff_img_convert(frame.Picture(), c->pix_fmt, source.Picture(), inputFormat, m_width,
                       m_height) < 0)
      return Fail(E_FAIL, "a picture could not be converted for the encoder");
  }
  int32_t written = ff_avcodec_encode_video(c, m_output.Data(),
                                            static_cast<int32_t>(m_output.Capacity()), frame.frame);
  if (written < 0)
    return Fail(E_FAIL, "the video encoder refused a picture (" + ffRefusalText(written) + ")");
  m_output.SetLength(static_cast<DWORD>(written));
  return true;
}

INT CffMpegVideoStream::EncodeNothing() {
  return ff_avcodec_encode_video(m_stream->codec, m_output.Data(),
                                 static_cast<int32_t>(m_output.Capacity()), nullptr);
}
