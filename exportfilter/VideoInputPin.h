#pragma once
// "Video In": uncompressed video in a VIDEOINFOHEADER or VIDEOINFOHEADER2, as far as the
// exporter takes it.

#include "exportfilter/ExportInputPin.h"

class CVideoInputPin : public CExportInputPin {
 public:
  CVideoInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock, HRESULT* phr,
                 LPCWSTR name = u"Video In");

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // The exporter's EndVideo; unless it takes the end over, the pin counts as finished.
  HRESULT EndOfStream() override;

  void ApplyFormat(const AM_MEDIA_TYPE& mt) override;
  void ApplyLanguage(const std::string& language) override;
  bool DeliverSample(const BYTE* data, DWORD size, double start, double stop) override;
  ECarriedType JudgeCarriedType(CMediaType& carried) override;
};
