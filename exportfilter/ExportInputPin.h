#pragma once
// The input pins of an export filter. They accept what the exporter can export, hand the
// connection's format to it, and pass every sample straight on, uncopied, with its times
// in seconds. Receive and EndOfStream run on the upstream streaming thread and take no
// lock of the filter.

#include <atomic>

#include "dshow/InputPin.h"
#include "exportfilter/ExportInterfaces.h"

class CExportFilter;

class CExportInputPin : public CRenderedInputPin, public IExportProgress {
 public:
  CExportInputPin(LPCSTR objectName, CExportFilter* filter, CCritSec* lock, HRESULT* phr,
                  LPCWSTR name);

  DECLARE_IUNKNOWN
  // IExportProgress; IStream as the filter answers it; then the input pin base.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The base's, then the format goes to the exporter.
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;

  // IExportProgress: the latest media time received, in seconds (never reset).
  HRESULT GetPosition(double* position) override;

  // Hands the type's format to the exporter; nothing for a type the pin does not read.
  virtual void ApplyFormat(const AM_MEDIA_TYPE& mt) = 0;
  // False without an exporter or when the exporter refuses the sample.
  virtual bool DeliverSample(const BYTE* data, DWORD size, double start, double stop) = 0;
  // Whether the pin can read the format of a type (a sample's new type must pass this).
  virtual bool CanReadFormat(const AM_MEDIA_TYPE& mt) = 0;

  CExportFilter* ExportFilter() const { return m_pExportFilter; }

 protected:
  CExportFilter* m_pExportFilter;  // not owned: the filter owns the pin
  // Written by the streaming thread, read by any thread.
  std::atomic<double> m_position{0.0};
};
