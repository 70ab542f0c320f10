/*
 * Links the video input to the exporter: a proposed type is parsed and put to the filter as a
 * query, an accepted one is parsed again and stored, and samples then go straight to the exporter.
 * The exporter is fetched from the filter on each call and may be null.
 */
#include "exportfilter/VideoInputPin.h"

#include "exportfilter/ExportFilter.h"
#include "exportfilter/MediaFormat.h"

CVideoInputPin::CVideoInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock,
                               HRESULT* phr, LPCWSTR name)
    : CExportInputPin(objectName, filter, lock, phr, name) {}

HRESULT CVideoInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  VideoFormat f;
  if (!VideoFormatFromMediaType(*pmt, f)) return E_FAIL;
  return m_pExportFilter->QueryVideoFormat(f.width, f.height, f.topDown, f.frameRate, f.pixelFormat,
                                           f.aspectRatio)
             ? S_OK
             : E_FAIL;
}

// When EndVideo answers true the exporter reports the end itself; calling PinEnded as well would
// count this pin as finished too early.
HRESULT CVideoInputPin::EndOfStream() {
  CMediaExporter* exporter = m_pExportFilter->GetExporter();
  if (exporter != nullptr && !exporter->EndVideo()) m_pExportFilter->PinEnded(this);
  return S_OK;
}

void CVideoInputPin::ApplyFormat(const AM_MEDIA_TYPE& mt) {
  VideoFormat f;
  if (!VideoFormatFromMediaType(mt, f)) return;
  // Exact rate and colour go first: the exporter passes them to its stream only with the next
  // ApplyVideoFormat, which SetVideoFormat triggers.
  m_pExportFilter->SetExactFrameRate(f.exactRate);
  m_pExportFilter->SetVideoColour(f.colour);
  m_pExportFilter->SetVideoFormat(f.width, f.height, f.topDown, f.frameRate, f.pixelFormat,
                                  f.aspectRatio);
}

void CVideoInputPin::ApplyLanguage(const std::string& language) {
  if (CMediaExporter* exporter = m_pExportFilter->GetExporter())
    exporter->SetVideoLanguage(language);
}

bool CVideoInputPin::DeliverSample(const BYTE* data, DWORD size, double start, double stop) {
  CMediaExporter* exporter = m_pExportFilter->GetExporter();
  return exporter != nullptr && exporter->DeliverVideo(data, size, start, stop);
}

CExportInputPin::ECarriedType CVideoInputPin::JudgeCarriedType(CMediaType& carried) {
  // Decoders often announce a new picture size without a frame time: the rate goes on.
  if (AvgTimePerFrameOf(carried) == 0) SetAvgTimePerFrame(carried, AvgTimePerFrameOf(m_mt));
  VideoFormat f;
  return VideoFormatFromMediaType(carried, f) ? ECarriedType::Take : ECarriedType::Keep;
}
