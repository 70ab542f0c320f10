#pragma once
// MPEG-4 (or another FFmpeg video encoder) fed one picture per delivered sample. The pictures
// are encoded and written on the stream's own thread, behind a short queue (see
// ffMpegPictureQueue.h): a delivery only copies its picture in.

#include "exportfilter/ExportStream.h"
#include "ffmpeg/ffMpegPictureQueue.h"
#include "ffmpeg/ffMpegStream.h"

class CffMpegVideoStream : public CVideoExportStream, public CffMpegStream {
 public:
  CffMpegVideoStream(CMediaExporter* exporter, EBFormatContext* context, INT codecId,
                     std::mutex& muxerLock)
      : CVideoExportStream(exporter), CffMpegStream(context, codecId, muxerLock) {}

  // The stream's part of the exporter base: the encoder opens, then its thread starts.
  bool Create() override;
  const std::string& Language() const override { return GetLanguage(); }
  bool IsCreated() override { return IsOpen(); }
  // Pictures still queued are dropped (the file is not open, or a flush came first).
  void Close() override;
  // Queues the picture; false once the encoding thread failed.
  bool Write(const BYTE* data, DWORD size, double start, double stop) override;
  // Encodes every queued picture, then the encoder's held-back packets.
  bool Flush() override;

  bool ConfigureCodec() override;
  void BeforeOpen(EBCodec* codec) override;
  bool AfterOpen() override;
  bool EncodeFrame(const BYTE* data, DWORD size, double start, double stop) override;

  // Pixel format codes and the bridge's pixel format numbers; -1 and 0 for none.
  static INT ffPixelFormatFromCode(INT code);
  static INT CodeFromffPixelFormat(INT format);

 protected:
  CMediaExporter* Owner() const override { return GetExporter(); }
  std::string DescribeRefusal(int32_t result) const override;
  INT EncodeNothing() override;

  // The format and size of a delivered picture, fixed when the encoder opened.
  bool CheckPicture(const BYTE* data, DWORD size) const;

  CByteBuffer m_conversion;  // one picture in the encoder's format, when the input differs
  INT m_inputFormat = EB_PIX_FMT_NONE;  // the delivered pictures' FFmpeg format
  int32_t m_inputSize = 0;              // bytes of one delivered picture
  CffMpegPictureQueue m_pictures;
};
