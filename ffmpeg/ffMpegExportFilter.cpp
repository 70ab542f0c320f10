/*
 * Gives the export filters built on FFmpeg their shared base: start-up, teardown order and the
 * IffMpegCodecs interface. An application gets that interface from NonDelegatingQueryInterface,
 * and its four methods pass codec ids to and from the exporter while holding the exporter's lock.
 */
#include "ffmpeg/ffMpegExportFilter.h"

#include <new>

CffMpegExportFilter::CffMpegExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CExportFilter(name, outer, clsid, phr) {
  m_init.reset(new (std::nothrow) CffMpegInit());
  // Written only on failure, so an error the base class has already reported is kept.
  if (!m_init && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CffMpegExportFilter::~CffMpegExportFilter() {
  m_init.reset();
  // The exporter finishes its file and frees its FFmpeg context through the bridge, so it
  // must be gone before the bridge member is.
  DestroyExporter();
}

HRESULT CffMpegExportFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CAutoLock lock(&m_filterLock);
  if (ppv == nullptr) return E_POINTER;
  // Only this interface is answered here; other requests go on to the base class.
  if (riid == IID_IffMpegCodecs) return GetInterface(static_cast<IffMpegCodecs*>(this), ppv);
  return CExportFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Null when there is no exporter or it is of another kind; the codec methods turn both into
// E_FAIL.
CffMpegExporter* CffMpegExportFilter::FFmpegExporter() {
  // Every FFmpeg filter makes an FFmpeg exporter; the cast keeps a wrong one from being used.
  return dynamic_cast<CffMpegExporter*>(GetExporter());
}

HRESULT CffMpegExportFilter::SetVideoCodec(DWORD codecId) {
  CffMpegExporter* exporter = FFmpegExporter();
  if (exporter == nullptr) return E_FAIL;
  // The lock belongs to the exporter, so the null test has to come first.
  CCriticalSectionLock lock(exporter->GetLock(), true);
  exporter->SetVideoCodec(static_cast<INT>(codecId));
  return S_OK;
}

HRESULT CffMpegExportFilter::GetVideoCodec(DWORD* codecId) {
  // Tested before the exporter is looked up, so a null pointer gives E_POINTER even when there is
  // no exporter.
  if (codecId == nullptr) return E_POINTER;
  CffMpegExporter* exporter = FFmpegExporter();
  if (exporter == nullptr) return E_FAIL;
  CCriticalSectionLock lock(exporter->GetLock(), true);
  *codecId = static_cast<DWORD>(exporter->GetVideoCodec());
  return S_OK;
}

HRESULT CffMpegExportFilter::SetAudioCodec(DWORD codecId) {
  CffMpegExporter* exporter = FFmpegExporter();
  if (exporter == nullptr) return E_FAIL;
  CCriticalSectionLock lock(exporter->GetLock(), true);
  exporter->SetAudioCodec(static_cast<INT>(codecId));
  return S_OK;
}

HRESULT CffMpegExportFilter::GetAudioCodec(DWORD* codecId) {
  if (codecId == nullptr) return E_POINTER;
  CffMpegExporter* exporter = FFmpegExporter();
  if (exporter == nullptr) return E_FAIL;
  CCriticalSectionLock lock(exporter->GetLock(), true);
  *codecId = static_cast<DWORD>(exporter->GetAudioCodec());
  return S_OK;
}
