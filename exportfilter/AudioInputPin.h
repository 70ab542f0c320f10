#pragma once
// "Audio In": integer PCM in a WAVEFORMATEX, as far as the exporter takes it.

#include "exportfilter/ExportInputPin.h"

class CAudioInputPin : public CExportInputPin {
 public:
  CAudioInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock, HRESULT* phr,
                 LPCWSTR name = u"Audio In");

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // The exporter's EndAudio; unless it takes the end over, the pin counts as finished.
  HRESULT EndOfStream() override;

  void ApplyFormat(const AM_MEDIA_TYPE& mt) override;
  void ApplyLanguage(const std::string& language) override;
  bool DeliverSample(const BYTE* data, DWORD size, double start, double stop) override;
  ECarriedType JudgeCarriedType(CMediaType& carried) override;
};
