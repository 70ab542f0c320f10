#pragma once
// "Plonder ff PSP Export": PSP files through FFmpeg.

#include "ffmpeg/ffMpegExportFilter.h"

class CffPspExportFilter : public CffMpegExportFilter {
 public:
  CffPspExportFilter(LPUNKNOWN outer, HRESULT* phr);

  // The module's creation function.
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override;
};
