#include "exportfilter/ExportInputPin.h"

#include <algorithm>

#include "exportfilter/ExportFilter.h"

namespace {
constexpr double kUnitsPerSecond = 10000000.0;  // REFERENCE_TIME is in 100 ns units
}

CExportInputPin::CExportInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock,
                                 HRESULT* phr, LPCWSTR name)
    : CRenderedInputPin(objectName, filter, lock, phr, name), m_pExportFilter(filter) {}

HRESULT CExportInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IExportProgress) return GetInterface(static_cast<IExportProgress*>(this), ppv);
  if (riid == IID_IStream) return m_pExportFilter->NonDelegatingQueryInterface(riid, ppv);
  return CRenderedInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CExportInputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CRenderedInputPin::SetMediaType(pmt);
  if (SUCCEEDED(hr)) ApplyFormat(*pmt);
  return hr;
}

HRESULT CExportInputPin::Receive(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;

  AM_MEDIA_TYPE* sampleType = nullptr;
  if (pSample->GetMediaType(&sampleType) == S_OK && sampleType != nullptr) {
    // A format change within the stream. One the pin cannot read is refused with its
    // sample, so the exporter never takes data under a format it was not told.
    const bool readable = CanReadFormat(*sampleType);
    HRESULT hr = S_OK;
    if (readable) {
      CMediaType changed(m_mt);
      changed.majortype = sampleType->majortype;
      changed.subtype = sampleType->subtype;
      changed.formattype = sampleType->formattype;
      if (!changed.SetFormat(sampleType->pbFormat, sampleType->cbFormat))
        hr = E_OUTOFMEMORY;
      else
        hr = m_mt.Set(changed);
    }
    DeleteMediaType(sampleType);
    if (!readable) return E_FAIL;
    if (FAILED(hr)) return hr;
  }

  ApplyFormat(m_mt);

  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (SUCCEEDED(pSample->GetTime(&start, &stop))) {
    m_position = static_cast<double>(std::max(start, stop)) / kUnitsPerSecond;
  } else {
    start = 0;
    stop = 0;
  }

  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return E_FAIL;
  const LONG length = pSample->GetActualDataLength();
  if (length < 0) return E_FAIL;

  const bool accepted =
      DeliverSample(data, static_cast<DWORD>(length), static_cast<double>(start) / kUnitsPerSecond,
                    static_cast<double>(stop) / kUnitsPerSecond);
  return accepted ? S_OK : E_FAIL;
}

HRESULT CExportInputPin::GetPosition(double* position) {
  if (position == nullptr) return E_POINTER;
  *position = m_position;
  return S_OK;
}
