#pragma once
// The input pins of an export filter. They accept what the exporter can export, hand the
// connection's format to it, and pass every sample straight on, uncopied, with its times
// in seconds. Receive and EndOfStream run on the upstream streaming thread and take no
// lock of the filter.
//
// Unlike the input pin base, the pin takes samples in any state of the filter and while a
// flush is in progress: it never refuses a sample for its state, the exporter alone decides
// (it refuses samples once its streams are gone, after a stop). A pin deriving from this one
// keeps that, or answers CheckReceiveState as the base does to refuse them.

#include <atomic>
#include <string>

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
  // The base's, then the language of the stream the connected pin delivers goes to the exporter
  // (IStreamLanguage; none when it names none); a break takes it back.
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // The base's intake (the hooks below), then the current format and the sample go to the
  // exporter: S_OK when it took the sample, E_FAIL otherwise.
  HRESULT Receive(IMediaSample* pSample) override;

  // IExportProgress: the latest media time received, in seconds (never reset). Fails, with
  // the export's failure as error information, once the export has failed.
  HRESULT GetPosition(double* position) override;

  // Hands the type's format to the exporter; nothing for a type the pin does not read.
  virtual void ApplyFormat(const AM_MEDIA_TYPE& mt) = 0;
  // Hands the stream's language to the exporter (ISO 639-2/T; empty: none).
  virtual void ApplyLanguage(const std::string& language) = 0;
  // False without an exporter or when the exporter refuses the sample.
  virtual bool DeliverSample(const BYTE* data, DWORD size, double start, double stop) = 0;
  // What a type carried by a sample means. Take: it becomes the connection's type (the pin
  // may first complete it from the connection's, as a type change without a frame time
  // keeps the frame time). Keep: the pin cannot read it and the samples go on under the
  // last good format, which the exporter checks each sample against. Refuse: the samples'
  // data is of a kind the pin cannot take (sound that is not PCM).
  enum class ECarriedType { Take, Keep, Refuse };
  virtual ECarriedType JudgeCarriedType(CMediaType& carried) = 0;

  CExportFilter* ExportFilter() const { return m_pExportFilter; }

 protected:
  // Any state, flushing too: S_OK (see above).
  HRESULT CheckReceiveState() override { return S_OK; }
  // A carried type as JudgeCarriedType says: taken or kept (S_OK), or its sample refused
  // (E_FAIL), so the exporter never takes data of a kind its format does not describe. The
  // stream goes on: the upstream filter decides what a refused sample means.
  HRESULT ReceiveMediaType(const AM_MEDIA_TYPE& carried) override;

  CExportFilter* m_pExportFilter;  // not owned: the filter owns the pin
  // Written by the streaming thread, read by any thread.
  std::atomic<double> m_position{0.0};
};
