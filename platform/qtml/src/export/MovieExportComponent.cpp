/*
 * Turns the caller's data procedures and one settings record into a finished media file.
 * AddDataSource and SetSettings fill the state that ExportToDataRef copies under the mutex; Export
 * then works on the copies with the mutex free. Inside Export the order is fixed: prime, plan,
 * create the muxer, open, begin, step, finish. A failure at any stage returns at once, and the
 * local track and muxer objects are destroyed on the way out.
 */
#include "MovieExportComponent.h"

#include "Aliases.h"
#include "ExportMuxer.h"
#include "Handles.h"

#include <algorithm>
#include <memory>

namespace qtml {

CMovieExportComponent::CMovieExportComponent(const SExportProfile& profile)
    : m_profile(profile), m_settings(DefaultExportSettings(profile)) {}

OSErr CMovieExportComponent::AddDataSource(OSType trackType, TimeScale scale, std::int32_t* trackID,
                                           MovieExportGetPropertyUPP property,
                                           MovieExportGetDataUPP data, void* refCon) {
  // The property procedure may be null here; only the data procedure is required.
  if ((trackType != VideoMediaType && trackType != SoundMediaType) || scale <= 0 || !data)
    return paramErr;
  std::lock_guard<std::mutex> guard(m_lock);
  // With two accepted types and one source of each, a component holds at most two sources.
  for (const SDataSource& s : m_sources)
    if (s.trackType == trackType) return paramErr;
  // The counter only grows, so an ID does not come back after its source is disposed: a source
  // added as 1, disposed and added again becomes 2.
  SDataSource source{trackType, scale, m_nextTrackID++, property, data, refCon};
  m_sources.push_back(source);
  if (trackID) *trackID = source.trackID;
  return noErr;
}

OSErr CMovieExportComponent::DisposeProcedures(MovieExportGetPropertyUPP property,
                                               MovieExportGetDataUPP data, void* refCon) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto doomed = [&](const SDataSource& s) {
    return s.property == property && s.data == data && (!refCon || s.refCon == refCon);
  };
  auto end = std::remove_if(m_sources.begin(), m_sources.end(), doomed);
  // Must be read before the erase, which invalidates this iterator.
  bool found = end != m_sources.end();
  m_sources.erase(end, m_sources.end());
  return found ? noErr : paramErr;
}

OSErr CMovieExportComponent::DoUserDialog(Boolean* cancelled) {
  if (!cancelled) return paramErr;
  *cancelled = 1;
  return noErr;
}

OSErr CMovieExportComponent::GetSettings(QTAtomContainer* settings) {
  if (!settings) return paramErr;
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    BuildExportSettings(m_settings, bytes);
  }
  *settings = HandleFromBytes(bytes);
  return *settings ? noErr : memFullErr;
}

OSErr CMovieExportComponent::SetSettings(QTAtomContainer settings) {
  if (!settings) return paramErr;
  if (!HandleIsValid(settings)) return nilHandleErr;
  std::span<std::uint8_t> bytes = HandleBytes(settings);
  // The bytes are copied before the lock is taken, so the parser works on memory of its own.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  std::lock_guard<std::mutex> guard(m_lock);
  return ParseExportSettings(copy, m_settings) ? noErr : paramErr;
}

OSErr CMovieExportComponent::ExportToDataRef(Handle dataRef, OSType dataRefType) {
  if (dataRefType != rAliasType) return paramErr;
  std::string path;
  if (!PathFromAlias(dataRef, path) || path.empty()) return couldNotResolveDataRef;
  std::vector<SDataSource> sources;
  SMovieExportSettings settings;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The flag, not the mutex, keeps a second export out, because the mutex is released while the
    // first one runs.
    if (m_exporting) return paramErr;
    m_exporting = true;
    sources = m_sources;
    settings = m_settings;
  }
  // Runs unlocked: the mutex is not recursive, so GetSettings called on this thread during the
  // export would otherwise block.
  OSErr result = Export(path, sources, settings);
  std::lock_guard<std::mutex> guard(m_lock);
  m_exporting = false;
  return result;
}

OSErr CMovieExportComponent::Export(const std::string& path,
                                    const std::vector<SDataSource>& sources,
                                    const SMovieExportSettings& settings) {
  QuietFFmpegLog();
  // This vector owns all tracks; the next one borrows pointers to those that reach the file. The
  // pointers stay good as the vector grows because the objects are on the heap.
  std::vector<std::unique_ptr<CExportTrack>> tracks;
  std::vector<CExportTrack*> written;
  for (const SDataSource& s : sources) {
    // A source the profile has no place for is still primed and stepped, but not planned, opened
    // or finished.
    bool writes = s.trackType == VideoMediaType ? !m_profile.codecs.empty()
                                                : m_profile.sound != ESoundRule::none;
    if (!writes)
      tracks.push_back(std::make_unique<CExportDrainedTrack>(s));
    else if (s.trackType == VideoMediaType)
      tracks.push_back(std::make_unique<CExportVideoTrack>(s));
    else
      tracks.push_back(std::make_unique<CExportSoundTrack>(s));
    if (writes) written.push_back(tracks.back().get());
  }

  // The first sample of each track: a track with none is left out of the file.
  for (auto& track : tracks)
    if (OSErr err = track->Prime(); err != noErr) return err;
  // Leaves the ended track in the owning vector, where the pull loop skips it.
  std::erase_if(written, [](CExportTrack* t) { return t->Ended(); });
  if (written.empty()) return eofErr;
  // One origin for all written tracks keeps their offset: first samples at 2.0 and 2.5 give origin
  // 2.0, so the second track still starts 0.5 later. Drained tracks have no say in it.
  double origin = written.front()->SampleTime();
  for (CExportTrack* t : written) origin = std::min(origin, t->SampleTime());
  for (CExportTrack* t : written) {
    t->SetOrigin(origin);
    if (OSErr err = t->Plan(m_profile, settings); err != noErr) return err;
  }

  CExportMuxer muxer;
  if (OSErr err = muxer.Create(m_profile, path); err != noErr) return err;
  for (CExportTrack* t : written)
    if (OSErr err = t->Open(muxer); err != noErr) return err;
  if (OSErr err = muxer.Begin(); err != noErr) return err;

  // Interleaved by time: the track furthest behind goes next.
  for (;;) {
    CExportTrack* next = nullptr;
    // The strict comparison gives a tie to the source added first. With tracks at 0.04 and 0.02
    // the second one steps.
    for (auto& t : tracks)
      if (!t->Ended() && (!next || t->SampleTime() < next->SampleTime())) next = t.get();
    if (!next) break;
    if (OSErr err = next->Step(muxer); err != noErr) return err;
  }
  for (CExportTrack* t : written)
    if (OSErr err = t->Finish(muxer); err != noErr) return err;
  return muxer.Finish();
}

}  // namespace qtml
