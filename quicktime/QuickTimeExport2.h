#pragma once
// What the two data sources of a QuickTime export share: each is a sample queue that a movie
// export component pulls through a property procedure (the track's format and codec
// settings) and a data procedure (the samples), on the export's worker thread.
//
// Life: made when the export's streams are created (the compression component that carries
// the export component's codec settings is opened then), started (`Create`), prepared on the
// worker thread just before the export, finished when the streams are deleted.

#include <string>

#include "qtml/QuickTime.h"
#include "quicktime/FillQueue.h"

// The answer to movieExportLanguage: the stream's language (ISO 639-2/T) as a media's code;
// paramErr (unanswered) when the stream names none.
OSErr LanguageProperty(const std::string& language, void* value);

class CQuickTimeExport2 : public CFillQueue {
 public:
  // `compressionSubType` names the standard compression component: 'imag' or 'soun'.
  CQuickTimeExport2(MovieExportComponent exporter, OSType trackType, OSType compressionSubType,
                    MovieExportGetPropertyUPP propertyProc, MovieExportGetDataUPP dataProc);
  ~CQuickTimeExport2() override;

  // Writes the sample description, sets the procedures and the time scale and adds the
  // source to the export component. False when the description cannot be had.
  virtual bool Prepare();
  virtual bool IsPrepared() { return m_propertyProc != nullptr && m_dataProc != nullptr; }
  // Takes the procedures back from the component, frees the description and the buffers.
  virtual void Finish();
  virtual Size DescriptionSize() = 0;
  // Writes the description's fields into `record` (DescriptionSize bytes, zero-filled).
  virtual void FillDescription(char* record) = 0;
  virtual OSErr AddDataSource();
  // Takes the procedures back from the component while it is still open; nothing once done.
  virtual void DisposeProcedures();
  virtual void SetTimeScale() = 0;

  // The export component's settings, as the compression component's: what it then answers
  // about codec, data rate and sound.
  void ApplyCompressionSettings();

  // How long the data procedure waits for a sample before the track ends, in ms.
  void SetDataTimeout(DWORD milliseconds) { m_dataTimeout = milliseconds; }

  OSType TrackType() const { return m_trackType; }
  TimeScale GetTimeScale() const { return m_timeScale; }
  ComponentInstance CompressionComponent() const { return m_compression; }
  Handle Description() const { return m_description; }

 protected:
  // Rewrites the description in its handle.
  void WriteDescription();

  MovieExportComponent m_exporter;  // not owned: the exporter closes it
  OSType m_trackType;
  MovieExportGetPropertyUPP m_ownPropertyProc;
  MovieExportGetDataUPP m_ownDataProc;
  MovieExportGetPropertyUPP m_propertyProc = nullptr;  // set while added to the component
  MovieExportGetDataUPP m_dataProc = nullptr;
  ComponentInstance m_compression = nullptr;  // owned
  TimeScale m_timeScale = 90000;
  Handle m_description = nullptr;  // owned
  DWORD m_dataTimeout = 40000;
};
