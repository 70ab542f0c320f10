#pragma once
// "Plonder ff MPEG-4 Export": MPEG-4 files through FFmpeg.

#include "ffmpeg/ffMpegExportFilter.h"

class CffMpeg4ExportFilter : public CffMpegExportFilter {
 public:
  CffMpeg4ExportFilter(LPUNKNOWN outer, HRESULT* phr);

  // The module's creation function.
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override;
};
