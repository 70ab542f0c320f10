/*
 * Passes what reaches an input pin on to hooks that a derived pin fills in: the format, the
 * stream's language and each sample. A format comes with the connection through SetMediaType, or
 * later on a sample through ReceiveMediaType, which changes only m_mt. Receive records the media
 * time in m_position, which GetPosition may read from another thread.
 */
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

HRESULT CExportInputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = CRenderedInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  std::string language;
  IStreamLanguage* named = nullptr;
  if (pReceivePin != nullptr &&
      SUCCEEDED(
          pReceivePin->QueryInterface(IID_IStreamLanguage, reinterpret_cast<void**>(&named))) &&
      named != nullptr) {
    // Zero-filled, so the checks below read defined bytes whatever GetLanguage writes. "eng"
    // passes; "en" fails at its third byte, the terminator, and language stays empty.
    char code[4] = {};
    // Three lower-case letters, as the interface promises; anything else names no language.
    if (named->GetLanguage(code) == S_OK &&
        std::all_of(code, code + 3, [](char c) { return c >= 'a' && c <= 'z'; }) && code[3] == '\0')
      language = code;
    named->Release();
  }
  ApplyLanguage(language);
  return hr;
}

HRESULT CExportInputPin::BreakConnect() {
  ApplyLanguage({});
  return CRenderedInputPin::BreakConnect();
}

HRESULT CExportInputPin::ReceiveMediaType(const AM_MEDIA_TYPE& carried) {
  // Starts from the connection's type, so fields not copied below, such as the sample size, keep
  // their values. m_mt itself changes only on Take.
  CMediaType changed(m_mt);
  changed.majortype = carried.majortype;
  changed.subtype = carried.subtype;
  changed.formattype = carried.formattype;
  if (!changed.SetFormat(carried.pbFormat, carried.cbFormat)) return E_OUTOFMEMORY;
  switch (JudgeCarriedType(changed)) {
    case ECarriedType::Take:
      return m_mt.Set(changed);
    case ECarriedType::Keep:
      return S_OK;
    case ECarriedType::Refuse:
      break;
  }
  return E_FAIL;
}

HRESULT CExportInputPin::Receive(IMediaSample* pSample) {
  const HRESULT hr = CRenderedInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  // Paused, the sample waits here; stopped meanwhile, it is not taken.
  if (!m_pExportFilter->WaitWhileHeld()) return S_FALSE;

  // Needed before each sample: a type the base's intake took from the sample is in m_mt but has
  // not been through SetMediaType.
  ApplyFormat(m_mt);

  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (SUCCEEDED(pSample->GetTime(&start, &stop))) {
    // The later of the two, so a stop before its start does not lower the position: start 20000000
    // and stop 0 give 2.0 s. Without times the position stays, and the sample goes out with both
    // times 0.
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
  return accepted ? S_OK : m_pExportFilter->ReportFailure(E_FAIL, "the sample was refused");
}

// The position is stored before the failure check, so a caller that gets the failure also has the
// last time reached.
HRESULT CExportInputPin::GetPosition(double* position) {
  if (position == nullptr) return E_POINTER;
  *position = m_position;
  // A failure on a streaming thread reaches whoever asks next, with its reason.
  if (FAILED(m_pExportFilter->ExportFailure()))
    return m_pExportFilter->ReportFailure(E_FAIL, "the export failed");
  return S_OK;
}
