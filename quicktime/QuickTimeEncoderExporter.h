#pragma once
// The movie encoder: builds a QuickTime movie itself with the Movie Toolbox, a video track
// whose frames the standard image compression compresses one by one and a sound track whose
// buffers a sound converter converts. Everything happens in the delivery calls, under the
// base's lock, on the pins' streaming threads; there is no queue and no thread of its own.
//
// The codec, its key frame rate and a saved compression state, and the sound format, are set
// through the encoder filter's pins; they reach the streams with each format the pins apply.
// A failed export (a frame the compressor refused, a full disk, a converter that cannot open)
// records its reason and leaves no file.

#include <atomic>

#include "exportfilter/MediaExporter.h"
#include "qtml/QuickTime.h"
#include "quicktime/QuickTimeInitializer.h"
#include "quicktime/SettingsBytes.h"

class CQuickTimeEncoderVideoStream;
class CQuickTimeEncoderAudioStream;

class CQuickTimeEncoderExporter : public CMediaExporter {
 public:
  CQuickTimeEncoderExporter();
  ~CQuickTimeEncoderExporter() override;

  // The RGB family but 8-bit (101 to 107), and planar 4:2:0 (210, 207, 208) for a codec that
  // takes it.
  bool IsVideoFormatSupported(WORD width, WORD height, bool topDown, double frameRate,
                              INT pixelFormat, double aspectRatio) override;
  // Every sound whose rate a sound description holds (16.16), and for 'mp4a' a rate AAC has.
  bool IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bitsPerSample) override;
  // Writes the tags into the movie at once; nothing without a movie.
  void SetTags(const CLookupList& tags) override;

  void SetVideoCodec(OSType codec) { m_videoCodec = codec; }
  OSType GetVideoCodec() const { return m_videoCodec; }
  void SetKeyFrameRate(std::int32_t frames) { m_keyFrameRate = frames; }
  std::int32_t GetKeyFrameRate() const { return m_keyFrameRate; }
  void SetAudioCompression(OSType format) { m_audioCompression = format; }
  OSType GetAudioCompression() const { return m_audioCompression; }
  void SetAudioOption(BYTE option) { m_audioOption = option; }
  BYTE GetAudioOption() const { return m_audioOption; }
  // A saved settings state of the image compression: replaces the stored one (none when
  // `size` is 0). It wins over codec, quality, key frame rate and bit rate.
  void SetSettings(const BYTE* data, DWORD size);
  // Stores the length; copies the bytes too when there are any and `buffer` is not null.
  void GetSettings(BYTE* buffer, DWORD* size);

 protected:
  void ApplyVideoFormat() override;
  void ApplyAudioFormat() override;
  bool CreateOutput() override;
  bool CreateStreams() override;
  bool OpenOutput() override { return true; }
  bool IsOutputCreated() override { return m_movie != nullptr; }
  void FlushStreams() override {}
  void CloseOutput() override;
  std::unique_ptr<CVideoExportStream> CreateVideoStream() override;
  std::unique_ptr<CAudioExportStream> CreateAudioStream() override;

 private:
  CQuickTimeEncoderVideoStream* VideoStream() const;
  CQuickTimeEncoderAudioStream* AudioStream() const;

  CQuickTimeInitializer m_initializer;
  std::int16_t m_fileRef = 0;
  Movie m_movie = nullptr;
  bool m_fileCreated = false;  // the file at the output path is this export's
  // Set from the application's thread at any time.
  std::atomic<OSType> m_videoCodec{QTFourCC("rpza")};
  std::atomic<std::int32_t> m_keyFrameRate{15};
  std::atomic<OSType> m_audioCompression{QTFourCC("sowt")};
  std::atomic<BYTE> m_audioOption{0};
  CSettingsBytes m_settings;
};
