/*
 * Runs the part of a track's life that picture and sound share: it opens a compression component,
 * describes the samples, registers the track with the export component and later takes all of this
 * back. Prepare fills the description and time scale before adding the source, and Finish undoes
 * it in reverse. The export component must still be open when the procedures are returned.
 */
#include "quicktime/QuickTimeExport2.h"

#include <cstring>

OSErr LanguageProperty(const std::string& language, void* value) {
  // `value` must have room for the two bytes of the packed code; it stays untouched when the
  // language is not three characters long.
  if (language.size() != 3) return paramErr;
  const auto code = std::int16_t(QTPackedLanguage(language.c_str()));
  std::memcpy(value, &code, sizeof code);
  return noErr;
}

CQuickTimeExport2::CQuickTimeExport2(MovieExportComponent exporter, OSType trackType,
                                     OSType compressionSubType,
                                     MovieExportGetPropertyUPP propertyProc,
                                     MovieExportGetDataUPP dataProc)
    : m_exporter(exporter),
      m_trackType(trackType),
      m_ownPropertyProc(propertyProc),
      m_ownDataProc(dataProc),
      m_compression(OpenDefaultComponent(StandardCompressionType, compressionSubType)) {}

// A virtual call made here reaches this class's Finish, not an override in a derived class. If the
// procedures were already returned, Finish does not touch the export component, which may be
// closed by now.
CQuickTimeExport2::~CQuickTimeExport2() {
  Finish();
  if (m_compression != nullptr) CloseComponent(m_compression);
}

void CQuickTimeExport2::ApplyCompressionSettings() {
  if (m_exporter == nullptr || m_compression == nullptr) return;
  QTAtomContainer settings = nullptr;
  if (MovieExportGetSettingsAsAtomContainer(m_exporter, &settings) == noErr)
    SCSetSettingsFromAtomContainer(m_compression, settings);
  // Disposed of whether or not the read succeeded, as the container is this method's to free.
  if (settings != nullptr) QTDisposeAtomContainer(settings);
}

bool CQuickTimeExport2::Prepare() {
  if (m_description == nullptr) m_description = NewHandleClear(DescriptionSize());
  if (m_description == nullptr || GetHandleSize(m_description) < DescriptionSize()) return false;
  WriteDescription();
  // Set before the source is added, so IsPrepared holds even if the component refuses it, and
  // DisposeProcedures will still run.
  m_propertyProc = m_ownPropertyProc;
  m_dataProc = m_ownDataProc;
  SetTimeScale();
  // A source the component refuses is not asked for data: its track is missing.
  AddDataSource();
  return true;
}

void CQuickTimeExport2::WriteDescription() {
  if (m_description == nullptr) return;
  CCriticalSectionLock lock(QueueLock(), true);
  // The lock keeps the block from moving while FillDescription writes through the raw pointer.
  HLock(m_description);
  FillDescription(*m_description);
  HUnlock(m_description);
}

OSErr CQuickTimeExport2::AddDataSource() {
  std::int32_t trackID = 0;
  // `this` is the reference the procedures get back, and DisposeProcedures must pass the same one.
  return OSErr(MovieExportAddDataSource(m_exporter, m_trackType, m_timeScale, &trackID,
                                        m_propertyProc, m_dataProc, this));
}

void CQuickTimeExport2::DisposeProcedures() {
  if (!IsPrepared()) return;
  MovieExportDisposeGetDataAndPropertiesProcs(m_exporter, m_propertyProc, m_dataProc, this);
  // Clearing both makes a second call do nothing, so the exporter's close and Finish can each call
  // it.
  m_propertyProc = nullptr;
  m_dataProc = nullptr;
}

void CQuickTimeExport2::Finish() {
  DisposeProcedures();
  if (m_description != nullptr) DisposeHandle(m_description);
  m_description = nullptr;
  DeleteBuffers();
}
