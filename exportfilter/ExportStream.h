#pragma once
// The engine's side of one stream of the output file. The exporter creates its streams
// at start, hands every sample to `Deliver`, and closes and deletes them at stop.

#include <cstdint>
#include <string>

#include "exportfilter/FrameRate.h"
#include "exportfilter/PixelFormat.h"
#include "exportfilter/VideoColour.h"
#include "win32/WinTypes.h"

class CMediaExporter;

class CExportStream {
 public:
  explicit CExportStream(CMediaExporter* exporter) : m_exporter(exporter) {}
  CExportStream(const CExportStream&) = delete;
  CExportStream& operator=(const CExportStream&) = delete;
  virtual ~CExportStream() = default;

  // Readies the stream for writing (open the encoder, start the queue).
  virtual bool Create() = 0;
  virtual bool IsCreated() = 0;
  // Ends the stream: flush and close the encoder, stop the queue.
  virtual void Close() = 0;
  // Hands the sample to Write and remembers its stop time when it was accepted.
  // Times are seconds; the data is borrowed for the call only.
  virtual bool Deliver(const BYTE* data, DWORD size, double start, double stop);
  virtual bool Write(const BYTE* data, DWORD size, double start, double stop) = 0;

  CMediaExporter* GetExporter() const { return m_exporter; }
  INT GetBitRate() const { return m_bitRate; }
  void SetBitRate(INT bitRate) { m_bitRate = bitRate; }
  double GetLastStopTime() const { return m_lastStopTime; }
  // ISO 639-2/T ("eng"); empty: none.
  const std::string& GetLanguage() const { return m_language; }
  void SetLanguage(const std::string& language) { m_language = language; }

 protected:
  CMediaExporter* m_exporter;  // not owned: the exporter owns the stream
  INT m_bitRate = 0;           // bits per second
  std::string m_language;
  double m_lastStopTime = 0.0;
};

class CAudioExportStream : public CExportStream {
 public:
  using CExportStream::CExportStream;

  INT GetSampleRate() const { return m_sampleRate; }
  WORD GetChannels() const { return m_channels; }
  WORD GetBitsPerSample() const { return m_bitsPerSample; }
  void SetSampleRate(INT rate) { m_sampleRate = rate; }
  void SetChannels(WORD channels) { m_channels = channels; }
  void SetBitsPerSample(WORD bits) { m_bitsPerSample = bits; }

 protected:
  INT m_sampleRate = 0;  // Hz
  WORD m_channels = 0;
  WORD m_bitsPerSample = 0;
};

class CVideoExportStream : public CExportStream {
 public:
  using CExportStream::CExportStream;

  WORD GetWidth() const { return m_width; }
  WORD GetHeight() const { return m_height; }
  bool IsTopDown() const { return m_topDown; }
  double GetFrameRate() const { return m_frameRate; }
  // The fraction behind the frame rate; unknown when only the rounded rate is known.
  const ExactFrameRate& GetExactFrameRate() const { return m_exactFrameRate; }
  double GetAspectRatio() const { return m_aspectRatio; }
  INT GetPixelFormat() const { return m_pixelFormat; }
  const VideoColour& GetColour() const { return m_colour; }

  // A new width or pixel format clears the row size; the same value keeps it.
  void SetWidth(WORD width);
  void SetHeight(WORD height) { m_height = height; }
  void SetTopDown(bool topDown) { m_topDown = topDown; }
  void SetFrameRate(double rate) { m_frameRate = rate; }
  void SetExactFrameRate(const ExactFrameRate& rate) { m_exactFrameRate = rate; }
  void SetAspectRatio(double ratio) { m_aspectRatio = ratio; }
  void SetPixelFormat(INT code);
  void SetColour(const VideoColour& colour) { m_colour = colour; }

  // Bytes of one row, computed from the pixel format and width on first use after it
  // was cleared. Kept in 32 bits: wide RGB32 rows pass 32767 bytes.
  std::int32_t GetRowSize();

 protected:
  WORD m_width = 0;
  WORD m_height = 0;
  bool m_topDown = false;
  double m_frameRate = 0.0;  // frames per second
  ExactFrameRate m_exactFrameRate;
  double m_aspectRatio = 0.0;  // picture width / height
  INT m_pixelFormat = kPixelFormatYV12;
  VideoColour m_colour;
  std::int32_t m_rowSize = 0;  // 0 = not computed yet
};
