#pragma once
// The FFmpeg side of one output stream: its stream record in the format context, its codec
// and the buffer that receives one encoded packet at a time. Every FFmpeg call goes through
// the bridge's free functions. Created, opened and closed under the exporter's lock; a
// delivery runs on its pin's thread beside the other stream's, and takes the muxer lock
// for each packet it writes.

#include <mutex>
#include <string>

#include "BasicUtils/ByteBuffer.h"
#include "encbridge/encbridge.h"
#include "win32/WinTypes.h"

class CMediaExporter;

class CffMpegStream {
 public:
  CffMpegStream(EBFormatContext* context, INT codecId, std::mutex& muxerLock)
      : m_context(context), m_codecId(codecId), m_muxerLock(muxerLock) {}
  CffMpegStream(const CffMpegStream&) = delete;
  CffMpegStream& operator=(const CffMpegStream&) = delete;
  virtual ~CffMpegStream() = default;

  // Adds the stream to the format context, configures and opens its codec.
  virtual bool Create();
  virtual bool ConfigureCodec() = 0;
  virtual bool OpenCodec();
  virtual bool AfterOpen() = 0;
  virtual void BeforeOpen(EBCodec* codec);
  virtual void CloseCodec();
  // One delivered sample: encode it and write what the encoder gives back.
  virtual bool Consume(const BYTE* data, DWORD size, double start, double stop);
  // Capacity of at least `size` bytes, length 0.
  virtual bool ReserveOutput(DWORD size);
  // Leaves the encoded bytes in the output buffer; false when the encoder failed.
  virtual bool EncodeFrame(const BYTE* data, DWORD size, double start, double stop) = 0;
  // Writes the output buffer as one packet (nothing when it is empty); false when the muxer
  // refused it.
  virtual bool WritePacket();
  // At the close, while the file is open: the encoder's held-back packets, and for audio the
  // rest of the queue, are written.
  virtual bool Flush();

  EBStream* GetStream() const { return m_stream; }
  INT GetCodecId() const { return m_codecId; }
  bool IsOpen() const { return m_open; }

 protected:
  // The exporter the stream writes for, which keeps the export's failure.
  virtual CMediaExporter* Owner() const = 0;
  // The stream's language (ISO 639-2/T; empty: none), which the file's header carries.
  virtual const std::string& Language() const = 0;
  // Records why the export fails with the owner; answers false, for `return Fail(...)`.
  bool Fail(HRESULT hr, std::string reason) const;
  // What to say of a result the muxer gave back for a packet or the trailer.
  bool FailWrite(int32_t result) const;
  // Why the encoder would not open with the stream's settings, for a person.
  virtual std::string DescribeRefusal(int32_t result) const = 0;
  // Asks the encoder for the packets it still holds and writes them.
  bool Drain();
  virtual INT EncodeNothing() = 0;  // the encoder's flush call: bytes written, 0 when empty

  EBFormatContext* m_context;  // borrowed from the exporter
  INT m_codecId;
  std::mutex& m_muxerLock;       // the exporter's: the format context takes one write at a time
  EBStream* m_stream = nullptr;  // belongs to the format context
  CByteBuffer m_output;
  bool m_open = false;
};
