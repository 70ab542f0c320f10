#pragma once
// The exporter base: the contract between an export filter and an encoding engine.
// The base fixes the order of start, delivery and stop and stores formats and settings;
// an engine supplies the output container and the two stream objects.
//
// Locking: `m_lock` (re-entrant) is held for the whole of Start, Stop, the base's
// DeliverVideo/DeliverAudio, and SetVideoFormat/SetAudioFormat (which reach the live
// stream). The engine steps below are called with it held. The file name, bit rates, quality
// and the has/enabled flags take no lock. The base's deliveries serialise the two pins; an
// engine may deliver on its own instead, each pin on its thread without the lock, keeping the
// base's promises with a CDeliveryGate (exportfilter/DeliveryGate.h): nothing delivered
// before Start or after Stop, and Stop waits for deliveries in flight.

#include <memory>
#include <mutex>
#include <string>

#include "BasicUtils/CriticalSection.h"
#include "exportfilter/ExportStream.h"
#include "exportfilter/FileFailure.h"
#include "win32/WinTypes.h"

class CLookupList;

class CMediaExporter {
 public:
  CMediaExporter() = default;
  CMediaExporter(const CMediaExporter&) = delete;
  CMediaExporter& operator=(const CMediaExporter&) = delete;
  // An engine's destructor runs Stop itself: by the time this one runs, its own
  // steps are gone.
  virtual ~CMediaExporter();

  // What the filter calls.
  virtual bool IsVideoEnabled() { return m_videoEnabled; }
  virtual bool IsAudioEnabled() { return m_audioEnabled; }
  virtual void SetHasVideo(bool hasVideo) { m_hasVideo = hasVideo; }
  virtual void SetHasAudio(bool hasAudio) { m_hasAudio = hasAudio; }
  // Copies the path into the output path. A path that does not fit MAX_PATH bytes with
  // its terminator is refused: the output path becomes empty and the answer is false.
  virtual bool SetFileName(const char* path);
  virtual bool IsVideoFormatSupported(WORD width, WORD height, bool topDown, double frameRate,
                                      INT pixelFormat, double aspectRatio) = 0;
  virtual bool IsAudioFormatSupported(INT sampleRate, WORD channels, WORD bitsPerSample) = 0;
  // Stores the format, then ApplyVideoFormat (under the lock).
  virtual void SetVideoFormat(WORD width, WORD height, bool topDown, double frameRate,
                              INT pixelFormat, double aspectRatio);
  // The exact fraction behind the rounded frame rate (under the lock); it reaches the video
  // stream with the next ApplyVideoFormat, and only while the stored rate is its rounding.
  virtual void SetExactFrameRate(const ExactFrameRate& rate);
  // The pictures' colour (under the lock), for the video stream's next ApplyVideoFormat.
  virtual void SetVideoColour(const VideoColour& colour);
  virtual void SetVideoBitRate(INT bitRate) { m_videoBitRate = bitRate; }
  virtual INT GetVideoBitRate() { return m_videoBitRate; }
  virtual void SetQuality(BYTE quality) { m_quality = quality; }
  virtual BYTE GetQuality() { return m_quality; }
  // Stores the format, then ApplyAudioFormat (under the lock).
  virtual void SetAudioFormat(INT sampleRate, WORD channels, WORD bitsPerSample);
  virtual void SetAudioBitRate(INT bitRate) { m_audioBitRate = bitRate; }
  virtual INT GetAudioBitRate() { return m_audioBitRate; }
  // The language of each input's stream, as its pin learns it on connection (ISO 639-2/T,
  // "eng"; empty: none); the streams are given it with their format.
  virtual void SetVideoLanguage(const std::string& language) { m_videoLanguage = language; }
  virtual void SetAudioLanguage(const std::string& language) { m_audioLanguage = language; }
  // Create the output, the streams, open the output; any failure undoes all through
  // Stop. True at once when an output already exists; otherwise the last failure is
  // forgotten first.
  virtual bool Start();
  // Flush, close the streams, close the output, delete the streams; nothing without an
  // output, so it may be called any number of times.
  virtual void Stop();
  // Under the lock: false when the stream does not exist (not connected, stopped). An
  // engine's own delivery keeps that answer.
  virtual bool DeliverVideo(const BYTE* data, DWORD size, double start, double stop);
  virtual bool DeliverAudio(const BYTE* data, DWORD size, double start, double stop);
  // True when the engine takes the end of that stream over and reports it itself.
  virtual bool EndVideo() { return false; }
  virtual bool EndAudio() { return false; }
  // The application's tags, handed over just before Stop.
  virtual void SetTags(const CLookupList& tags);
  // The export is paused (the filter holds its deliveries) or goes on again: while paused, an
  // engine's waits for media do not run out. Any thread; the default does nothing.
  virtual void SetSuspended(bool suspended);

  // How the export since the last Start failed: the engine's result (S_OK while nothing
  // failed) and, through `reason`, a sentence for a person ("no space left on the output
  // device"); empty when the engine gave none. The first failure is kept, as the later ones
  // follow from it. After a failure the file is not complete, whatever Stop did.
  HRESULT GetFailure(std::string* reason = nullptr) const;
  // Records a failure unless one is recorded already: for the engine and its streams, on
  // any thread.
  void Fail(HRESULT hr, std::string reason);
  // What a person should know of the file the export since the last Start wrote (a data rate
  // that could not be met), one sentence each, in the order noted; for the engine and its
  // streams, on any thread.
  void Note(std::string sentence);
  std::string GetNotes() const;  // joined by "; "
  // The same as Fail above, for one of the causes of a file failure, with its result and
  // sentence (and what the sentence names).
  void Fail(EFileFailure cause, std::string_view detail = {});

  // Stored values, for the engines.
  const char* GetFileName() const { return m_outputPath; }
  bool HasVideo() const { return m_hasVideo; }
  bool HasAudio() const { return m_hasAudio; }
  WORD GetWidth() const { return m_width; }
  WORD GetHeight() const { return m_height; }
  bool IsTopDown() const { return m_topDown; }
  double GetFrameRate() const { return m_frameRate; }
  // The exact rate while the stored rate is its rounding; unknown otherwise.
  ExactFrameRate GetExactFrameRate() const;
  double GetAspectRatio() const { return m_aspectRatio; }
  INT GetPixelFormat() const { return m_pixelFormat; }
  const VideoColour& GetVideoColour() const { return m_colour; }
  INT GetSampleRate() const { return m_sampleRate; }
  WORD GetChannels() const { return m_channels; }
  WORD GetBitsPerSample() const { return m_bitsPerSample; }
  CVideoExportStream* GetVideoStream() const { return m_videoStream.get(); }
  CAudioExportStream* GetAudioStream() const { return m_audioStream.get(); }
  CCriticalSection& GetLock() { return m_lock; }

 protected:
  // Steps only the base calls, all with the lock held.
  virtual void ApplyVideoFormat();
  virtual void ApplyAudioFormat();
  virtual bool CreateOutput() = 0;
  virtual bool CreateStreams();
  virtual bool OpenOutput() = 0;
  virtual bool IsOutputCreated() = 0;
  virtual void FlushStreams() = 0;
  virtual void CloseStreams();
  virtual void CloseOutput() = 0;
  virtual void DeleteStreams();
  virtual std::unique_ptr<CVideoExportStream> CreateVideoStream() = 0;
  virtual std::unique_ptr<CAudioExportStream> CreateAudioStream() = 0;

  // Guarded by m_lock: the streams and the formats they are given.
  CCriticalSection m_lock;
  std::unique_ptr<CVideoExportStream> m_videoStream;
  std::unique_ptr<CAudioExportStream> m_audioStream;
  WORD m_width = 0;
  WORD m_height = 0;
  bool m_topDown = true;     // rows arrive top row first
  double m_frameRate = 0.0;  // frames per second
  ExactFrameRate m_exactFrameRate;
  double m_aspectRatio = 0.0;  // picture width / height
  INT m_pixelFormat = kPixelFormatNone;
  VideoColour m_colour;
  INT m_sampleRate = 0;  // Hz
  WORD m_channels = 0;
  WORD m_bitsPerSample = 0;

  // No lock: the output path, the has/enabled flags, the bit rates, the quality and the
  // languages, all set on the graph's thread while the filter is stopped.
  char m_outputPath[MAX_PATH] = {};  // ANSI text
  bool m_videoEnabled = true;
  bool m_audioEnabled = true;
  bool m_hasVideo = true;
  bool m_hasAudio = true;
  INT m_videoBitRate = 0;  // bits per second
  INT m_audioBitRate = 0;  // bits per second
  BYTE m_quality = 100;    // percent
  std::string m_videoLanguage;
  std::string m_audioLanguage;

 private:
  // Guarded by m_failureLock, not m_lock: the failure is asked for and recorded on any thread.
  mutable std::mutex m_failureLock;
  HRESULT m_failure = S_OK;
  std::string m_failureReason;
  std::string m_notes;  // also guarded by m_failureLock
};
