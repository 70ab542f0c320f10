/*
 * Builds one track of a movie through the Movie Toolbox: CreateTrack opens the track and its
 * media, the two Add methods append samples from the data handle, and FinishTrack places the media
 * in the movie. Samples can only be added between the first and the last of these. They lie end to
 * end in the media, while the first one's start is kept apart as the track's offset.
 */
#include "quicktime/QuickTimeMediaWriter.h"

#include <algorithm>

#include "quicktime/QuickTimeConversions.h"

OSErr CQuickTimeMediaWriter::CreateTrack(Fixed width, Fixed height, std::int16_t volume,
                                         OSType mediaType, TimeScale timeScale,
                                         const std::string& language) {
  auto failed = [this](OSErr err) {
    FinishTrack();
    // A null track or media may come without a toolbox error; memFullErr keeps the caller from
    // reading that as success.
    return err != noErr ? err : memFullErr;
  };
  m_track = NewMovieTrack(m_movie, width, height, volume);
  if (m_track == nullptr || GetMoviesError() != noErr) return failed(GetMoviesError());
  m_timeScale = timeScale;
  m_media = NewTrackMedia(m_track, mediaType, timeScale, nullptr, 0);
  if (m_media == nullptr || GetMoviesError() != noErr) return failed(GetMoviesError());
  if (language.size() == 3)
    SetMediaLanguage(m_media, std::int16_t(QTPackedLanguage(language.c_str())));
  if (const OSErr err = BeginMediaEdits(m_media); err != noErr) return failed(err);
  m_firstTime = m_nextTime = 0;
  return noErr;
}

OSErr CQuickTimeMediaWriter::AddVideoSample(std::int32_t dataSize, double start, double duration,
                                            std::int16_t flags,
                                            SampleDescriptionHandle description) {
  if (m_nextTime == 0 && start != 0.0) m_firstTime = TimeValueFromSeconds(start, m_timeScale);
  const std::int64_t end = TimeValueFromSeconds(start + duration, m_timeScale);
  // At 600 units a second, a first picture at 1.0 s lasting 0.04 s ends at 624 and gets 624 - 600
  // - 0 = 24 units; the next, ending at 1.08 s, gets 648 - 600 - 24 = 24.
  const auto units = TimeValue(std::clamp<std::int64_t>(
      end - std::int64_t(m_firstTime) - std::int64_t(m_nextTime), 1, 0x7FFFFFFF));
  TimeValue sampleTime = 0;
  const OSErr err = AddMediaSample(m_media, m_data, 0, std::uint32_t(dataSize), units,
                                   description != nullptr ? description : m_defaultDescription, 1,
                                   flags, &sampleTime);
  m_nextTime = sampleTime + units;
  return err;
}

OSErr CQuickTimeMediaWriter::AddAudioSamples(std::int32_t dataSize, TimeValue time,
                                             std::int32_t count, std::int16_t flags,
                                             SampleDescriptionHandle description,
                                             std::int32_t offset) {
  if (m_nextTime == 0 && time != 0) m_firstTime = time;
  TimeValue sampleTime = 0;
  // Each frame lasts one media unit, so the time scale has to be the sample rate, and count is
  // also the length added.
  const OSErr err = AddMediaSample(m_media, m_data, offset, std::uint32_t(dataSize), 1,
                                   description != nullptr ? description : m_defaultDescription,
                                   count, flags, &sampleTime);
  m_nextTime = sampleTime + count;
  return err;
}

OSErr CQuickTimeMediaWriter::FinishTrack(TimeValue skip, TimeValue length) {
  OSErr err = noErr;
  if (m_track != nullptr && m_media != nullptr) {
    EndMediaEdits(m_media);
    const TimeValue duration = GetMediaDuration(m_media);
    skip = std::clamp<TimeValue>(skip, 0, duration);
    // Of 48000 units, a skip of 2112 leaves 45888, which a length of 44100 then cuts to 44100.
    TimeValue played = duration - skip;
    if (length >= 0) played = std::min(played, length);
    // Media units become movie units, multiplied in 64 bits: 24000 at scale 48000 is 300 at movie
    // scale 600.
    const std::int64_t start = std::int64_t(m_firstTime) * GetMovieTimeScale(m_movie) /
                               std::max<TimeScale>(m_timeScale, 1);
    err = InsertMediaIntoTrack(m_track, TimeValue(start), skip, played, 0x10000);
  }
  m_media = nullptr;
  m_track = nullptr;
  return err;
}
