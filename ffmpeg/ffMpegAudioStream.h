#pragma once
// AAC (or another FFmpeg audio encoder) fed whole encoder frames of 16-bit PCM from a
// queue; gaps in the delivered times are filled with silence.

#include <cstdint>

#include "exportfilter/ExportStream.h"
#include "ffmpeg/ffMpegStream.h"

class CffMpegAudioStream : public CAudioExportStream, public CffMpegStream {
 public:
  CffMpegAudioStream(CMediaExporter* exporter, EBFormatContext* context, INT codecId,
                     std::mutex& muxerLock)
      : CAudioExportStream(exporter), CffMpegStream(context, codecId, muxerLock) {}

  bool Create() override { return CffMpegStream::Create(); }
  const std::string& Language() const override { return GetLanguage(); }
  bool IsCreated() override { return IsOpen(); }
  void Close() override { CloseCodec(); }
  bool Write(const BYTE* data, DWORD size, double start, double stop) override {
    return Consume(data, size, start, stop);
  }

  bool ConfigureCodec() override;
  bool AfterOpen() override;
  bool Consume(const BYTE* data, DWORD size, double start, double stop) override;
  bool EncodeFrame(const BYTE* data, DWORD size, double start, double stop) override;
  // The last partial frame, padded with silence, then the encoder's held-back packets.
  bool Flush() override;

  DWORD FrameBytes() const { return m_frameBytes; }
  DWORD QueuedBytes() const { return m_queue.Length(); }
  double ExpectedTime() const { return m_expectedTime; }

 protected:
  CMediaExporter* Owner() const override { return GetExporter(); }
  std::string DescribeRefusal(int32_t result) const override;
  INT EncodeNothing() override;
  // Zero bytes into the queue piece by piece, the whole frames encoded after each piece.
  bool AppendSilence(std::uint64_t bytes);
  // Encodes and writes every whole frame in the queue; the rest moves to its front.
  bool EncodeWholeFrames();

  CByteBuffer m_queue;          // 16-bit PCM not yet encoded
  DWORD m_frameBytes = 0;       // input bytes of one encoder frame
  double m_expectedTime = 0.0;  // seconds: where the next delivery should start
};
