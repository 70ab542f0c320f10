#pragma once
// The exporter that encodes through FFmpeg, reached only through the bridge's free
// functions: MPEG-4 video and AAC audio muxed into one file. The base owns the lock and the
// order of start and stop; this class supplies the output and the streams, and delivers on
// its own: each stream encodes on its own pin's thread, at the same time as the other, and
// only the muxer's writes are serialised (under the muxer lock), while the stream ahead in
// media time waits for the other (the file stays interleaved). Deliveries are refused before
// Start and after Stop; Stop waits for those in flight, so no packet follows the trailer.

#include <memory>
#include <mutex>

#include "BasicUtils/LookupList.h"
#include "encbridge/encbridge.h"
#include "exportfilter/DeliveryGate.h"
#include "exportfilter/MediaExporter.h"
#include "ffmpeg/ffMpegPacing.h"

class CffMpegStream;

class CffMpegExporter : public CMediaExporter {
 public:
  CffMpegExporter();
  ~CffMpegExporter() override;

  bool IsVideoFormatSupported(WORD width, WORD height, bool topDown, double frameRate,
                              INT pixelFormat, double aspectRatio) override;
  bool IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bitsPerSample) override;
  void SetTags(const CLookupList& tags) override;
  // The base's start, then deliveries are admitted.
  bool Start() override;
  // No more deliveries, those in flight finish, then the base's stop.
  void Stop() override;
  // On the pin's thread, without the exporter's lock: false before Start, after Stop, or
  // when the stream refuses the sample.
  bool DeliverVideo(const BYTE* data, DWORD size, double start, double stop) override;
  bool DeliverAudio(const BYTE* data, DWORD size, double start, double stop) override;
  // The ended stream holds the other back no more; false, so the filter counts the pin.
  bool EndVideo() override;
  bool EndAudio() override;
  // The pacing waits through a pause without giving up.
  void SetSuspended(bool suspended) override { m_pacing.SetSuspended(suspended); }

  INT GetVideoCodec() const { return m_videoCodec; }
  INT GetAudioCodec() const { return m_audioCodec; }
  void SetVideoCodec(INT id) { m_videoCodec = id; }
  void SetAudioCodec(INT id) { m_audioCodec = id; }
  const char* GetFormatName() const { return m_formatName; }
  const CLookupList& GetTags() const { return m_tags; }
  EBFormatContext* GetFormatContext() const { return m_context; }

 protected:
  bool CreateOutput() override;
  bool OpenOutput() override;
  bool IsOutputCreated() override { return m_context != nullptr; }
  // Drains the encoders and writes the last partial audio frame, while the file is open.
  void FlushStreams() override;
  // Trailer, file, stream records and context; answers through WasCompleted whether a whole
  // file was written: every packet, the flush, the trailer and the close succeeded. What
  // failed is recorded as the export's failure.
  void CloseOutput() override;
  std::unique_ptr<CVideoExportStream> CreateVideoStream() override;
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override;

  bool WasCompleted() const { return m_completed; }

  char m_formatName[16] = {};
  EBFormatContext* m_context = nullptr;  // owned; released through the bridge
  bool m_fileOpen = false;
  bool m_completed = false;  // the last close finished a file that nothing failed in
  INT m_videoCodec = 0;
  INT m_audioCodec = 0;
  CLookupList m_tags;
  CDeliveryGate m_deliveries;
  CffMpegPacing m_pacing;
  std::mutex m_muxerLock;  // the format context's writes: packets, and the trailer after them
};
