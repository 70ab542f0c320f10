#pragma once
// The common class of the FFmpeg export filters: an export filter whose exporter encodes
// through FFmpeg, reached only through the filter's own bridge. Concrete filters name the
// exporter they create (NewExporter, an FFmpeg exporter); the export filter base creates it.
//
// QueryInterface runs under the filter lock. The IffMpegCodecs methods take only the
// exporter's lock, so that an id is never read by a start while the application writes it.

#include <memory>

#include "exportfilter/ExportFilter.h"
#include "ffmpeg/ffMpegBridge.h"
#include "ffmpeg/ffMpegCodecs.h"
#include "ffmpeg/ffMpegExporter.h"

// Initialises FFmpeg through the process-wide bridge, which binds the bridge library when
// the filter is created rather than at the first export.
class CffMpegInit {
 public:
  CffMpegInit() { ff_av_register_all(); }
  CffMpegInit(const CffMpegInit&) = delete;
  CffMpegInit& operator=(const CffMpegInit&) = delete;
};

class CffMpegExportFilter : public CExportFilter, public IffMpegCodecs {
 public:
  CffMpegExportFilter(LPCSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
  ~CffMpegExportFilter() override;

  DECLARE_IUNKNOWN
  // IffMpegCodecs, then the export filter's interfaces.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetVideoCodec(DWORD codecId) override;
  HRESULT GetVideoCodec(DWORD* codecId) override;
  HRESULT SetAudioCodec(DWORD codecId) override;
  HRESULT GetAudioCodec(DWORD* codecId) override;

  const CffMpegBridge& Bridge() const { return m_bridge; }

 private:
  // The exporter as the FFmpeg exporter it is; null without one.
  CffMpegExporter* FFmpegExporter();

  CffMpegBridge m_bridge;
  std::unique_ptr<CffMpegInit> m_init;
};
