#pragma once
// The movie export components ('spit'). The base holds the data sources and the settings and
// fixes the order of an export; each component is the base with its profile (ExportProfile.h).
//
// An export, on the calling thread: every source is asked about its track and primed, the
// tracks that have samples are planned, the muxer and encoders are opened, and the tracks are
// pulled in turn, always the one furthest behind in time, until each has reported the end of
// its data; then the file is finished and put in place. Any failure abandons the file.
//
// Settings and sources are guarded by the component's lock, so the settings can be read on
// one thread while another exports; an export works on a copy of both.

#include "ComponentRegistry.h"
#include "ExportSettings.h"
#include "ExportTrack.h"

#include <mutex>
#include <vector>

namespace qtml {

class CMovieExportComponent : public CComponentInstance {
 public:
  explicit CMovieExportComponent(const SExportProfile& profile);

  const SExportProfile& Profile() const { return m_profile; }

  // paramErr for a track type other than 'vide' or 'soun', a second source of a type, a
  // time scale that is not positive or a missing data procedure.
  OSErr AddDataSource(OSType trackType, TimeScale scale, std::int32_t* trackID,
                      MovieExportGetPropertyUPP property, MovieExportGetDataUPP data, void* refCon);
  // Forgets the sources with these procedures (and this reference, unless it is null).
  OSErr DisposeProcedures(MovieExportGetPropertyUPP property, MovieExportGetDataUPP data,
                          void* refCon);
  OSErr ExportToDataRef(Handle dataRef, OSType dataRefType);
  // There is no display to show a dialog on: the answer is "cancelled", the settings stay.
  OSErr DoUserDialog(Boolean* cancelled);
  OSErr GetSettings(QTAtomContainer* settings);
  OSErr SetSettings(QTAtomContainer settings);

 private:
  OSErr Export(const std::string& path, const std::vector<SDataSource>& sources,
               const SMovieExportSettings& settings);

  const SExportProfile& m_profile;
  std::mutex m_lock;
  SMovieExportSettings m_settings;
  std::vector<SDataSource> m_sources;
  std::int32_t m_nextTrackID = 1;
  bool m_exporting = false;
};

void RegisterMovieExportComponents(CComponentRegistry& registry);

}  // namespace qtml
