#pragma once
// The common class of the six QuickTime export filters: an export filter whose exporter hands
// the samples to a QuickTime movie export component of the filter's export type. Completion
// waits for QuickTime: the pins' end of stream only ends the exporter's queues, and the
// filter counts its pins as finished when the exporter broadcasts the finished file. A failed
// export is reported to the graph (EC_ERRORABORT) with its reason kept by the exporter.
//
// QueryInterface runs under the filter lock. The end of the export reaches the filter on the
// exporter's worker thread, and takes only the completion lock.

#include <memory>

#include "BasicUtils/Broadcaster.h"
#include "exportfilter/ExportFilter.h"
#include "quicktime/QuickTimeExporter.h"
#include "quicktime/QuickTimeInitializer.h"
#include "quicktime/QuickTimeInterfaces.h"

class CQuickTimeExportFilter : public CExportFilter,
                               public IQuickTimeExportFilter,
                               public IQuickTimeExportSettings,
                               public ISpecifyPropertyPages {
 public:
  CQuickTimeExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~CQuickTimeExportFilter() override;

  DECLARE_IUNKNOWN
  // The three identifiers of IQuickTimeExportFilter, IQuickTimeExportSettings,
  // ISpecifyPropertyPages, then the export filter's interfaces.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IQuickTimeExportFilter (the bit-rate and quality methods are IExportSettings' own).
  HRESULT Reserved1(DWORD, DWORD) override { return S_OK; }
  HRESULT Reserved2(DWORD) override { return S_OK; }
  HRESULT Reserved3(DWORD) override { return S_OK; }
  HRESULT ShowSettingsDialog() override;
  HRESULT SetWaitForData(BYTE wait) override;
  HRESULT SetVideoBitRate(DWORD bitRate) override {
    return CExportFilter::SetVideoBitRate(bitRate);
  }
  HRESULT GetVideoBitRate(DWORD* bitRate) override {
    return CExportFilter::GetVideoBitRate(bitRate);
  }
  HRESULT SetQuality(BYTE quality) override { return CExportFilter::SetQuality(quality); }
  HRESULT GetQuality(BYTE* quality) override { return CExportFilter::GetQuality(quality); }
  HRESULT SetAudioBitRate(DWORD bitRate) override {
    return CExportFilter::SetAudioBitRate(bitRate);
  }
  HRESULT GetAudioBitRate(DWORD* bitRate) override {
    return CExportFilter::GetAudioBitRate(bitRate);
  }

  // IQuickTimeExportSettings
  HRESULT GetExportType(DWORD* type) override;
  HRESULT SetSettings(const BYTE* data, DWORD size) override;
  HRESULT GetSettings(BYTE* buffer, DWORD* size) override;

  // ISpecifyPropertyPages: the QuickTime export page.
  HRESULT GetPages(CAUUID* pages) override;

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override;
  // The listener and the export type.
  void AttachToExporter(CMediaExporter& exporter) override;

  OSType m_exportType = 0;  // each filter class sets its own

 private:
  // Hears the exporter's end of the export, on its worker thread.
  class CExportListener : public CListener {
   public:
    explicit CExportListener(CQuickTimeExportFilter* filter) : m_filter(filter) {}
    bool ListenToMessage(LONG code, void* p, void* q) override;

   private:
    CQuickTimeExportFilter* m_filter;  // not owned: the filter owns the listener
  };

  // The exporter as the QuickTime exporter it is; null without one.
  CQuickTimeExporter* QuickTimeExporter();
  void ExportFinished();
  void ExportFailed();

  CExportListener m_listener{this};
  CQuickTimeInitializer m_initializer;
};
