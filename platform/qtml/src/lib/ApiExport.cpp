// Movie export components, as the library exports them: each call finds the component's
// object and hands the call to it.

#include "qtml/QuickTime.h"

#include "ComponentRegistry.h"
#include "export/MovieExportComponent.h"

namespace {

// invalidComponentID for an instance that is not open, badComponentSelector for one that
// is not a movie export component.
qtml::CMovieExportComponent* Exporter(ComponentInstance ci, OSErr& err) {
  // Both failures end in a null exporter, since dynamic_cast of null is null. Testing the instance
  // first is what tells them apart: no instance gives invalidComponentID, an instance of another
  // class badComponentSelector.
  qtml::CComponentInstance* instance = qtml::CComponentRegistry::Shared().Instance(ci);
  auto* exporter = dynamic_cast<qtml::CMovieExportComponent*>(instance);
  err = !instance ? invalidComponentID : !exporter ? badComponentSelector : noErr;
  return exporter;
}

}  // namespace

extern "C" {

// Like the calls below, returns the lookup error without touching the outputs when there is no
// exporter; otherwise the object's own result is passed on.
ComponentResult MovieExportAddDataSource(MovieExportComponent ci, OSType trackType, TimeScale scale,
                                         std::int32_t* trackID,
                                         MovieExportGetPropertyUPP getPropertyProc,
                                         MovieExportGetDataUPP getDataProc, void* refCon) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->AddDataSource(trackType, scale, trackID, getPropertyProc, getDataProc,
                                            refCon)
                  : err;
}

// Does not return until the export has ended or failed, because the object runs it on the calling
// thread.
ComponentResult MovieExportFromProceduresToDataRef(MovieExportComponent ci, Handle dataRef,
                                                   OSType dataRefType) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->ExportToDataRef(dataRef, dataRefType) : err;
}

// The movie, track and time range are ignored, as the export takes its data from the added
// procedures.
ComponentResult MovieExportDoUserDialog(MovieExportComponent ci, Movie /*theMovie*/,
                                        Track /*onlyThisTrack*/, TimeValue /*startTime*/,
                                        TimeValue /*duration*/, Boolean* canceledErr) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->DoUserDialog(canceledErr) : err;
}

// On success the caller receives a new handle and has to dispose of it.
ComponentResult MovieExportGetSettingsAsAtomContainer(MovieExportComponent ci,
                                                      QTAtomContainer* settings) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->GetSettings(settings) : err;
}

// The container's bytes are copied during the call, so the caller keeps its handle and may dispose
// of it afterwards.
ComponentResult MovieExportSetSettingsFromAtomContainer(MovieExportComponent ci,
                                                        QTAtomContainer settings) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->SetSettings(settings) : err;
}

// The procedures must be the pair given to MovieExportAddDataSource. An export already running
// works on its own copy of the sources, so this call does not stop it.
ComponentResult MovieExportDisposeGetDataAndPropertiesProcs(
    MovieExportComponent ci, MovieExportGetPropertyUPP getPropertyProc,
    MovieExportGetDataUPP getDataProc, void* refCon) {
  OSErr err = noErr;
  auto* exporter = Exporter(ci, err);
  return exporter ? exporter->DisposeProcedures(getPropertyProc, getDataProc, refCon) : err;
}

}  // extern "C"
