/*
 * Puts a QuickTime exporter behind the COM interfaces of an export filter. Calls for settings are
 * checked and passed to the exporter; in the other direction, the exporter broadcasts the end of
 * the export to a listener, which has the filter either end its connected pins or abort the graph.
 * The listener is a member of the filter, so the exporter has to be destroyed before it.
 */
#include "quicktime/QuickTimeExportFilter.h"

#include <new>

#include "dshow/EventCodes.h"
#include "quicktime/QuickTimePropertyPage.h"

CQuickTimeExportFilter::CQuickTimeExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid,
                                               HRESULT* phr)
    : CExportFilter(name, outer, clsid, phr) {}

CQuickTimeExportFilter::~CQuickTimeExportFilter() {
  // The export ends (its worker thread with it) while the listener and QuickTime are still
  // here; the exporter's broadcaster then lets the listener go.
  DestroyExporter();
}

HRESULT CQuickTimeExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CAutoLock lock(&m_filterLock);
  if (ppv == nullptr) return E_POINTER;
  // The three identifiers answer with the same interface pointer. The cast picks that base's part
  // of the object, as each base of the filter has its own address.
  if (riid == IID_IQuickTimeExportFilter || riid == IID_IQuickTimeExportFilter2 ||
      riid == IID_IQuickTimeExportFilter3)
    return GetInterface(static_cast<IQuickTimeExportFilter*>(this), ppv);
  if (riid == IID_IQuickTimeExportSettings)
    return GetInterface(static_cast<IQuickTimeExportSettings*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CExportFilter::NonDelegatingQueryInterface(riid, ppv);
}

std::unique_ptr<CMediaExporter> CQuickTimeExportFilter::NewExporter() {
  return std::unique_ptr<CMediaExporter>(new (std::nothrow) CQuickTimeExporter());
}

void CQuickTimeExportFilter::AttachToExporter(CMediaExporter& exporter) {
  auto& quickTime = static_cast<CQuickTimeExporter&>(exporter);
  quickTime.Broadcaster().AddListener(&m_listener);
  // The type is read here and not at construction: the derived class's constructor body sets it
  // after this class's constructor has run, and until then it is 0.
  quickTime.SetExportType(m_exportType);
}

CQuickTimeExporter* CQuickTimeExportFilter::QuickTimeExporter() {
  // Every QuickTime export filter makes a QuickTime exporter (NewExporter above).
  return static_cast<CQuickTimeExporter*>(GetExporter());
}

HRESULT CQuickTimeExportFilter::ShowSettingsDialog() {
  CQuickTimeExporter* exporter = QuickTimeExporter();
  if (exporter == nullptr) return E_FAIL;
  // The path goes first because the exporter shows no dialog while its own path is empty. A
  // cancelled dialog still answers S_OK.
  if (exporter->SetFileName(m_outputPath)) exporter->ShowSettingsDialog();
  return S_OK;
}

HRESULT CQuickTimeExportFilter::SetWaitForData(BYTE wait) {
  CQuickTimeExporter* exporter = QuickTimeExporter();
  if (exporter == nullptr) return E_FAIL;
  exporter->SetWaitForData(wait);
  return S_OK;
}

HRESULT CQuickTimeExportFilter::GetExportType(DWORD* type) {
  if (type == nullptr) return E_POINTER;
  CQuickTimeExporter* exporter = QuickTimeExporter();
  if (exporter == nullptr) return E_FAIL;
  *type = exporter->GetExportType();
  return S_OK;
}

HRESULT CQuickTimeExportFilter::SetSettings(const BYTE* data, DWORD size) {
  // Null with size 0 is accepted: it stores an empty container, which the exporter does not hand
  // to the component.
  if (data == nullptr && size > 0) return E_POINTER;
  CQuickTimeExporter* exporter = QuickTimeExporter();
  if (exporter == nullptr) return E_FAIL;
  exporter->SetSettings(data, size);
  return S_OK;
}

HRESULT CQuickTimeExportFilter::GetSettings(BYTE* buffer, DWORD* size) {
  if (size == nullptr) return E_POINTER;
  CQuickTimeExporter* exporter = QuickTimeExporter();
  if (exporter == nullptr) return E_FAIL;
  // A null buffer asks for the length alone, so a caller can call once for the size, allocate, and
  // call again for the bytes.
  exporter->GetSettings(buffer, size);
  return S_OK;
}

HRESULT CQuickTimeExportFilter::GetPages(CAUUID* pages) {
  return GetOnePropertyPage(pages, CLSID_QuickTimeExportPropertyPage);
}

void CQuickTimeExportFilter::ExportFinished() {
  if (m_videoPin && m_videoPin->IsConnected()) PinEnded(m_videoPin.get());
  if (m_audioPin && m_audioPin->IsConnected()) PinEnded(m_audioPin.get());
}

void CQuickTimeExportFilter::ExportFailed() {
  CQuickTimeExporter* exporter = static_cast<CQuickTimeExporter*>(CreatedExporter());
  const HRESULT failure = exporter != nullptr ? exporter->GetFailure() : E_FAIL;
  // The event has to carry a failing result, so E_FAIL stands in when the exporter is gone or has
  // recorded no failure.
  NotifyEvent(EC_ERRORABORT, FAILED(failure) ? failure : E_FAIL, 0);
}

bool CQuickTimeExportFilter::CExportListener::ListenToMessage(LONG code, void* p, void* q) {
  switch (code) {
    case CQuickTimeExporter::kExportFinished:
      m_filter->ExportFinished();
      return true;
    case CQuickTimeExporter::kExportFailed:
      m_filter->ExportFailed();
      return true;
    default:
      return CListener::ListenToMessage(code, p, q);
  }
}
