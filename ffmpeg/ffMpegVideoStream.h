#pragma once
// MPEG-4 (or another FFmpeg video encoder) fed one picture per delivered sample.

#include "exportfilter/ExportStream.h"
#include "ffmpeg/ffMpegStream.h"

class CffMpegVideoStream : public CVideoExportStream, public CffMpegStream {
 public:
  CffMpegVideoStream(CMediaExporter* exporter, EBFormatContext* context, INT codecId,
                     std::mutex& muxerLock)
      : CVideoExportStream(exporter), CffMpegStream(context, codecId, muxerLock) {}

  // The stream's part of the exporter base.
  bool Create() override { return CffMpegStream::Create(); }
  bool IsCreated() override { return IsOpen(); }
  void Close() override { CloseCodec(); }
  bool Write(const BYTE* data, DWORD size, double start, double stop) override {
    return Consume(data, size, start, stop);
  }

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

  CByteBuffer m_conversion;  // one picture in the encoder's format, when the input differs
};
