#pragma once
// The Movie Toolbox side of one track of the movie encoder: the track, its media, and where
// the samples go in media time. Each stream holds one.
//
// Times: the first sample's start, on the media's time scale, becomes the track's offset in
// the movie when the track is finished; later samples follow one another in the media.

#include <cstdint>
#include <string>

#include "qtml/QuickTime.h"

class CQuickTimeMediaWriter {
 public:
  CQuickTimeMediaWriter(Movie movie, OSType codec) : m_movie(movie), m_codec(codec) {}
  CQuickTimeMediaWriter(const CQuickTimeMediaWriter&) = delete;
  CQuickTimeMediaWriter& operator=(const CQuickTimeMediaWriter&) = delete;
  virtual ~CQuickTimeMediaWriter() = default;

  // A new track with its media in `language` (ISO 639-2/T; empty: undetermined), media edits
  // begun. On failure nothing is left made and the answer is QuickTime's result (memFullErr
  // when it gave none).
  OSErr CreateTrack(Fixed width, Fixed height, std::int16_t volume, OSType mediaType,
                    TimeScale timeScale, const std::string& language = {});
  virtual bool IsCreated() const { return m_track != nullptr; }

  // One picture of `dataSize` bytes of the data handle, from `start` for `duration` seconds.
  // Its duration in media units runs to its end from the first picture's start, so rounding
  // does not add up; a picture that ends no later than the one before gets one unit.
  OSErr AddVideoSample(std::int32_t dataSize, double start, double duration, std::int16_t flags,
                       SampleDescriptionHandle description = nullptr);
  // `count` sound frames of `dataSize` bytes at `offset` in the data handle, right after the
  // ones before; `time` (media units) is the first one's start in the movie.
  OSErr AddAudioSamples(std::int32_t dataSize, TimeValue time, std::int32_t count,
                        std::int16_t flags, SampleDescriptionHandle description = nullptr,
                        std::int32_t offset = 0);
  // Ends the media edits and puts the media into the track at the first sample's start: from
  // media time `skip` (what an encoder's delay put before the sound) for at most `length`
  // units (< 0: all of it). Then the track and media are forgotten. noErr without a track.
  OSErr FinishTrack(TimeValue skip = 0, TimeValue length = -1);

  Movie GetMovie() const { return m_movie; }
  Media GetMedia() const { return m_media; }
  OSType GetCodec() const { return m_codec; }
  void SetCodec(OSType codec) { m_codec = codec; }
  TimeScale GetTimeScale() const { return m_timeScale; }
  TimeValue GetFirstTime() const { return m_firstTime; }
  TimeValue GetNextTime() const { return m_nextTime; }
  void SetDefaultDescription(SampleDescriptionHandle description) {
    m_defaultDescription = description;
  }
  SampleDescriptionHandle GetDefaultDescription() const { return m_defaultDescription; }
  void SetDataHandle(Handle data) { m_data = data; }

 private:
  Movie m_movie;  // the exporter's
  Track m_track = nullptr;
  Media m_media = nullptr;
  OSType m_codec;
  SampleDescriptionHandle m_defaultDescription = nullptr;  // the stream's
  TimeScale m_timeScale = 600;
  TimeValue m_firstTime = 0;  // media units
  TimeValue m_nextTime = 0;   // just after the last sample added
  Handle m_data = nullptr;    // the stream's; what the next sample takes its bytes from
};
