/*
 * Supplies the MPEG-4 variant of the FFmpeg filter: its name, class identifier and exporter.
 */
#include "ffmpeg/ffMpeg4ExportFilter.h"

#include <new>

#include "ffmpeg/ffMpeg4Exporter.h"

CffMpeg4ExportFilter::CffMpeg4ExportFilter(LPUNKNOWN outer, HRESULT* phr)
    : CffMpegExportFilter("Plonder ff MPEG-4 Export", outer, CLSID_ffMpeg4ExportFilter, phr) {}

CUnknown* CffMpeg4ExportFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CffMpeg4ExportFilter(outer, phr);
  // The constructor reports through phr itself; only a failed allocation must be reported here.
  if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

std::unique_ptr<CMediaExporter> CffMpeg4ExportFilter::NewExporter() {
  // Yields an empty pointer when memory runs out.
  return std::unique_ptr<CMediaExporter>(new (std::nothrow) CffMpeg4Exporter());
}
