/*
 * Connects the audio pin to the exporter that its filter owns. A proposed media type is unpacked
 * into sample rate, channels and bits per sample, and the exporter decides through the filter
 * whether it takes them. Once agreed, the same three numbers are set on the exporter, and samples
 * and the end of the stream go straight to it.
 */
#include "exportfilter/AudioInputPin.h"

#include "exportfilter/ExportFilter.h"
#include "exportfilter/MediaFormat.h"

CAudioInputPin::CAudioInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock,
                               HRESULT* phr, LPCWSTR name)
    : CExportInputPin(objectName, filter, lock, phr, name) {}

HRESULT CAudioInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  AudioFormat format;
  // A type that cannot be unpacked is refused here, so the exporter is asked only about formats it
  // could be given later.
  if (!AudioFormatFromMediaType(*pmt, format)) return E_FAIL;
  return m_pExportFilter->QueryAudioFormat(format.sampleRate, format.channels, format.bitsPerSample)
             ? S_OK
             : E_FAIL;
}

HRESULT CAudioInputPin::EndOfStream() {
  CMediaExporter* exporter = m_pExportFilter->GetExporter();
  // PinEnded is called only when an exporter exists and its EndAudio answers false.
  if (exporter != nullptr && !exporter->EndAudio()) m_pExportFilter->PinEnded(this);
  return S_OK;
}

void CAudioInputPin::ApplyFormat(const AM_MEDIA_TYPE& mt) {
  AudioFormat format;
  if (AudioFormatFromMediaType(mt, format))
    m_pExportFilter->SetAudioFormat(format.sampleRate, format.channels, format.bitsPerSample);
}

void CAudioInputPin::ApplyLanguage(const std::string& language) {
  if (CMediaExporter* exporter = m_pExportFilter->GetExporter())
    exporter->SetAudioLanguage(language);
}

bool CAudioInputPin::DeliverSample(const BYTE* data, DWORD size, double start, double stop) {
  CMediaExporter* exporter = m_pExportFilter->GetExporter();
  return exporter != nullptr && exporter->DeliverAudio(data, size, start, stop);
}

CExportInputPin::ECarriedType CAudioInputPin::JudgeCarriedType(CMediaType& carried) {
  AudioFormat format;
  if (AudioFormatFromMediaType(carried, format)) return ECarriedType::Take;
  // Another wave encoding is refused, while a type that is not recognised as audio at all leaves
  // the current format in place.
  return IsOtherWaveEncoding(carried) ? ECarriedType::Refuse : ECarriedType::Keep;
}
