#pragma once
// The FFmpeg export filters' own interface and class identifiers, as an application reaches
// them through COM. Codec ids are FFmpeg codec ids as the bridge's FFmpeg numbers them.

#include "com/Unknown.h"
#include "win32/Guid.h"
#include "win32/WinTypes.h"

inline constexpr IID IID_IffMpegCodecs = MakeGuid("33831c0a-b7ad-4adc-9430-ea8efadb00df");

// "Plonder ff MPEG-4 Export" (mediaexport) and "Plonder ff PSP Export" (pspexport).
inline constexpr CLSID CLSID_ffMpeg4ExportFilter = MakeGuid("3e2a5b9a-a1bb-4634-840d-ce135ff3e370");
inline constexpr CLSID CLSID_ffPspExportFilter = MakeGuid("2364a99c-24bf-41a4-adaa-755a542717dc");

// E_FAIL when the filter has no exporter; E_POINTER for a null out pointer. A change takes
// effect at the next start of the export.
struct IffMpegCodecs : IUnknown {
  virtual HRESULT SetVideoCodec(DWORD codecId) = 0;
  virtual HRESULT GetVideoCodec(DWORD* codecId) = 0;
  virtual HRESULT SetAudioCodec(DWORD codecId) = 0;
  virtual HRESULT GetAudioCodec(DWORD* codecId) = 0;

 protected:
  ~IffMpegCodecs() = default;
};
