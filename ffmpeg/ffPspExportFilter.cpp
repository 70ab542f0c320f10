/*
 * Gives the shared FFmpeg export filter its PSP name, class identifier and exporter, and creates
 * it for the class factory.
 */
#include "ffmpeg/ffPspExportFilter.h"

#include <new>

#include "ffmpeg/ffPspExporter.h"

CffPspExportFilter::CffPspExportFilter(LPUNKNOWN outer, HRESULT* phr)
    : CffMpegExportFilter("Plonder ff PSP Export", outer, CLSID_ffPspExportFilter, phr) {}

CUnknown* CffPspExportFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CffPspExportFilter(outer, phr);
  if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

std::unique_ptr<CMediaExporter> CffPspExportFilter::NewExporter() {
  // Null when the allocation fails, so the caller must check before use.
  return std::unique_ptr<CMediaExporter>(new (std::nothrow) CffPspExporter());
}
