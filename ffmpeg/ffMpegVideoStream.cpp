/*
 * Encodes pictures on a thread of their own and converts them first when the encoder wants another
 * pixel format. On the pin's thread, Write checks a picture and queues a copy; on the queue's
 * thread, Consume runs EncodeFrame and then writes the packet. AfterOpen fixes the input format
 * and size that both sides rely on, so it must come before the thread starts. Flush and Close end
 * that thread before they touch the encoder themselves, so the encoder is not used from two
 * threads at once.
 */
#include "ffmpeg/ffMpegVideoStream.h"

#include <cstdio>

#include "dshow/Errors.h"
#include "exportfilter/PixelFormat.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegCodecSettings.h"
#include "ffmpeg/ffMpegErrors.h"

namespace {

// Frees a bridge frame on every way out.
struct StFrame {
  EBFrame* frame = ff_avcodec_alloc_frame();
  ~StFrame() {
    if (frame) ff_av_free(frame);
  }
  // The cast relies on EBFrame beginning with the same members as EBPicture, as AVFrame and
  // AVPicture do in FFmpeg's older interface.
  EBPicture* Picture() const { return reinterpret_cast<EBPicture*>(frame); }
};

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
    // FFmpeg names its 24-bit formats by the order of the bytes in memory, and Windows stores blue
    // first, hence BGR24 for RGB24.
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

// Not a full inverse of ffPixelFormatFromCode: kPixelFormatIYUVNoSubtype becomes YUV420P there and
// comes back from here as kPixelFormatIYUV.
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

bool CffMpegVideoStream::Create() {
  if (!CffMpegStream::Create()) return false;
  // The thread starts last because Consume refuses pictures until the encoder is open. If it
  // cannot start, the encoder stays open until Close.
  if (m_pictures.Start([this](const BYTE* data, DWORD size, double start, double stop) {
        return Consume(data, size, start, stop);
      }))
    return true;
  return Fail(E_OUTOFMEMORY, "the video encoder's thread could not be started");
}

void CffMpegVideoStream::Close() {
  // Cancel joins the encoding thread, so the codec is not closed under a picture still being
  // encoded.
  m_pictures.Cancel();
  CloseCodec();
}

bool CffMpegVideoStream::Write(const BYTE* data, DWORD size, double start, double stop) {
  // A picture the encoder cannot take is refused before it is queued, as a short one is.
  if (!IsOpen() || !CheckPicture(data, size)) return false;
  switch (m_pictures.Push(data, size, start, stop)) {
    case CffMpegPictureQueue::EPush::kQueued:
      return true;
    case CffMpegPictureQueue::EPush::kNoMemory:
      return Fail(E_OUTOFMEMORY, "out of memory for a picture");
    case CffMpegPictureQueue::EPush::kEnded:
      break;  // the encoding thread has said why
  }
  return false;
}

bool CffMpegVideoStream::Flush() {
  // Finish returns with the thread joined, so the drain below has the encoder to itself on the
  // caller's thread. After a failed picture nothing is drained.
  if (!m_pictures.Finish()) return false;
  return CffMpegStream::Flush();
}

bool CffMpegVideoStream::ConfigureCodec() {
  if (!m_stream || m_width == 0 || m_height == 0 || m_frameRate == 0.0)
    return Fail(E_INVALIDARG, "the video has no picture size or frame rate");
  VideoCodecParameters p;
  p.codecId = m_codecId;
  p.bitRate = m_bitRate;
  p.width = m_width;
  p.height = m_height;
  p.frameRate = m_frameRate;
  // The fraction carries rates that a double only approximates, such as 30000/1001.
  if (m_exactFrameRate.IsKnown()) p.exactFrameRate = {m_exactFrameRate.num, m_exactFrameRate.den};
  // The shape of one pixel follows from that of the whole picture: 720 x 576 shown at 16:9 gives
  // 576 * 1.7778 / 720 = 1.4222, or 64/45. The 255 bounds both terms of the fraction.
  p.pixelAspect = ff_av_d2q(m_height * m_aspectRatio / m_width, 255);
  // Some containers keep the codec's headers once in the file's header rather than in the packets,
  // and the encoder must know this before it opens.
  p.globalHeader = m_context->oformat && ffNeedsGlobalHeader(m_context->oformat->name);
  ffConfigureVideoCodec(m_stream->codec, p);
  return true;
}

void CffMpegVideoStream::BeforeOpen(EBCodec* codec) {
  // The encoder's first listed format wins, whatever the pin delivers; EncodeFrame converts when
  // the two differ. An encoder without a list keeps the format already in its context.
  if (codec->pix_fmts && codec->pix_fmts[0] != EB_PIX_FMT_NONE)
    m_stream->codec->pix_fmt = codec->pix_fmts[0];
}

bool CffMpegVideoStream::AfterOpen() {
  const EBCodecContext* c = m_stream->codec;
  m_inputFormat = ffPixelFormatFromCode(m_pixelFormat);
  // For YUY2 at 640 x 480 this is 640 * 480 * 2 = 614,400 bytes, the least that a sample must
  // hold.
  m_inputSize = ff_avpicture_get_size(m_inputFormat, m_width, m_height);
  if (m_pixelFormat == CodeFromffPixelFormat(c->pix_fmt)) return true;
  // Sized for the encoder's format, not the input's: YUV420P at 640 x 480 takes 460,800 bytes.
  // Reserved once here and reused for each picture.
  int32_t size = ff_avpicture_get_size(c->pix_fmt, m_width, m_height);
  if (size > 0 && m_conversion.Reserve(static_cast<DWORD>(size), false, false)) return true;
  return Fail(E_OUTOFMEMORY, "out of memory for converting the pictures");
}

bool CffMpegVideoStream::CheckPicture(const BYTE* data, DWORD size) const {
  const EBCodecContext* c = m_stream->codec;
  // A format change during the export reaches this stream, but the open encoder keeps the
  // picture size and the input the format it was opened with.
  if (m_width != c->width || m_height != c->height)
    return Fail(VFW_E_TYPE_NOT_ACCEPTED,
                "the picture size changed during the export, from " + std::to_string(c->width) +
                    " x " + std::to_string(c->height) + " to " + std::to_string(m_width) + " x " +
                    std::to_string(m_height));
  if (ffPixelFormatFromCode(m_pixelFormat) != m_inputFormat)
    return Fail(VFW_E_TYPE_NOT_ACCEPTED, "the picture format changed during the export");
  // A sample shorter than one picture would be read past its end.
  if (!data || m_inputSize <= 0 || size < static_cast<DWORD>(m_inputSize))
    return Fail(E_INVALIDARG, "a picture arrived shorter than its size says");
  return true;
}

// On the encoding thread: reads only what was fixed when the encoder opened, as the pin's
// thread may set the stream's format meanwhile.
bool CffMpegVideoStream::EncodeFrame(const BYTE* data, DWORD size, double, double) {
  // The delivery's times are not used: a packet's time comes from the encoder's coded_frame in
  // WritePacket.
  EBCodecContext* c = m_stream->codec;
  if (!data || m_inputSize <= 0 || size < static_cast<DWORD>(m_inputSize))
    return Fail(E_INVALIDARG, "a picture arrived shorter than its size says");
  StFrame frame;
  if (!frame.frame) return Fail(E_OUTOFMEMORY, "out of memory for a picture");
  BYTE* input = const_cast<BYTE*>(data);  // the encoder only reads it
  if (m_inputFormat == c->pix_fmt) {
    // Filling only points the frame's planes into the queue's slot, without copying, so the slot
    // must stay untouched until the encoder returns.
    ff_avpicture_fill(frame.Picture(), input, c->pix_fmt, c->width, c->height);
  } else {
    // The conversion buffer exists only when the format at the open needed it.
    int32_t converted = ff_avpicture_get_size(c->pix_fmt, c->width, c->height);
    if (converted <= 0 || m_conversion.Capacity() < static_cast<DWORD>(converted)) return false;
    StFrame source;
    if (!source.frame) return Fail(E_OUTOFMEMORY, "out of memory for a picture");
    // Two frames describe the two sides of the conversion: source points into the delivered
    // picture and frame into m_conversion, which the encoder then reads.
    ff_avpicture_fill(source.Picture(), input, m_inputFormat, c->width, c->height);
    ff_avpicture_fill(frame.Picture(), m_conversion.Data(), c->pix_fmt, c->width, c->height);
    if (ff_img_convert(frame.Picture(), c->pix_fmt, source.Picture(), m_inputFormat, c->width,
                       c->height) < 0)
      return Fail(E_FAIL, "a picture could not be converted for the encoder");
  }
  int32_t written = ff_avcodec_encode_video(c, m_output.Data(),
                                            static_cast<int32_t>(m_output.Capacity()), frame.frame);
  if (written < 0)
    return Fail(E_FAIL, "the video encoder refused a picture (" + ffRefusalText(written) + ")");
  // An encoder that holds the picture back writes 0 bytes; the length is then 0 and WritePacket
  // writes nothing.
  m_output.SetLength(static_cast<DWORD>(written));
  return true;
}

INT CffMpegVideoStream::EncodeNothing() {
  // The null frame asks for a picture held back earlier. Drain has reserved the output buffer
  // before this call.
  return ff_avcodec_encode_video(m_stream->codec, m_output.Data(),
                                 static_cast<int32_t>(m_output.Capacity()), nullptr);
}
