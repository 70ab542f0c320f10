#pragma once
// The QuickTime export filters' own interfaces and class identifiers, as an application
// reaches them through COM. Every method answers S_OK, or E_FAIL when the filter has no
// exporter; getters answer E_POINTER for a null out pointer.

#include "com/PropertyPages.h"
#include "com/Unknown.h"
#include "win32/Guid.h"
#include "win32/WinTypes.h"

// One interface, answered for any of three identifiers.
inline constexpr IID IID_IQuickTimeExportFilter = MakeGuid("2eeabf84-0098-485b-b908-67c914cbd67a");
inline constexpr IID IID_IQuickTimeExportFilter2 = MakeGuid("bdf03cd7-b30c-415f-ade4-ee480759018b");
inline constexpr IID IID_IQuickTimeExportFilter3 = MakeGuid("2b7ea43d-2c24-4f12-ac59-cf16464e156e");
inline constexpr IID IID_IQuickTimeExportSettings =
    MakeGuid("023a4094-de14-4848-98d6-885f2e63f3d4");

inline constexpr CLSID CLSID_QuickTime3gpExportFilter =
    MakeGuid("efc92568-dd0a-4a4e-8513-6785eeacfef2");
inline constexpr CLSID CLSID_QuickTimeMp4ExportFilter =
    MakeGuid("4082751b-b509-435d-aac4-d592da95c6ff");
inline constexpr CLSID CLSID_QuickTimeMovExportFilter =
    MakeGuid("bc6f00db-f7e1-4ef6-a868-b88948ec7240");
inline constexpr CLSID CLSID_QuickTimeIpodExportFilter =
    MakeGuid("fa86f3e0-7931-4d93-9971-24abd30e8714");
inline constexpr CLSID CLSID_QuickTimeIphoneExportFilter =
    MakeGuid("91649162-522d-41cc-a497-7fdfd8073cc3");
inline constexpr CLSID CLSID_QuickTimeAppleTvExportFilter =
    MakeGuid("5cf3d4a4-3ed9-4fda-97e1-6c6d9bb46e38");

inline constexpr CLSID CLSID_QuickTimeEncoderFilter =
    MakeGuid("01d320cb-fd6f-4893-93cc-720b6f06252c");

// The encoder's video pin interface, answered for any of three identifiers, and its audio pin's.
inline constexpr IID IID_IQuickTimeEncoderVideo = MakeGuid("f591ea94-5dba-47c1-9947-e7678a60cc7f");
inline constexpr IID IID_IQuickTimeEncoderVideo2 = MakeGuid("47a9025f-1851-4044-9b65-c15b18bdc11a");
inline constexpr IID IID_IQuickTimeEncoderVideo3 = MakeGuid("aab147f4-63ec-4f1a-93c3-73c6e4118d3f");
inline constexpr IID IID_IQuickTimeEncoderAudio = MakeGuid("b8ee74c8-7eae-4016-907d-4f8d3818f95e");

// The property pages (outside this system): the six export filters', the encoder's pins'.
inline constexpr CLSID CLSID_QuickTimeExportPropertyPage =
    MakeGuid("4f246eae-3bb2-4212-bdec-daf9eb7a4114");
inline constexpr CLSID CLSID_QuickTimeEncoderVideoPropertyPage =
    MakeGuid("022fbde6-2abf-45b0-a29c-3275670e3f14");
inline constexpr CLSID CLSID_QuickTimeEncoderAudioPropertyPage =
    MakeGuid("742f9f46-c322-4213-bc21-b85d0a803769");

struct IQuickTimeExportFilter : IUnknown {
  // Reserved: they take their arguments and change nothing.
  virtual HRESULT Reserved1(DWORD first, DWORD second) = 0;
  virtual HRESULT Reserved2(DWORD value) = 0;
  virtual HRESULT Reserved3(DWORD value) = 0;
  // Shows the export component's settings for the filter's output path; S_OK whatever came
  // of it. Never touches a file.
  virtual HRESULT ShowSettingsDialog() = 0;
  // When set, the export waits for samples to queue up before it starts.
  virtual HRESULT SetWaitForData(BYTE wait) = 0;
  // As IExportSettings: bits per second, quality in percent.
  virtual HRESULT SetVideoBitRate(DWORD bitRate) = 0;
  virtual HRESULT GetVideoBitRate(DWORD* bitRate) = 0;
  virtual HRESULT SetQuality(BYTE quality) = 0;
  virtual HRESULT GetQuality(BYTE* quality) = 0;
  virtual HRESULT SetAudioBitRate(DWORD bitRate) = 0;
  virtual HRESULT GetAudioBitRate(DWORD* bitRate) = 0;

 protected:
  ~IQuickTimeExportFilter() = default;
};

// The export component's settings: an atom container, opaque here, handed to the component
// at every start.
struct IQuickTimeExportSettings : IUnknown {
  // The four-character code of the component's subtype ('M4V ' for the iPod filter).
  virtual HRESULT GetExportType(DWORD* type) = 0;
  virtual HRESULT SetSettings(const BYTE* data, DWORD size) = 0;
  // Stores the length in `size`; copies the bytes too when `buffer` is not null (ask for
  // the length first, with a null buffer).
  virtual HRESULT GetSettings(BYTE* buffer, DWORD* size) = 0;

 protected:
  ~IQuickTimeExportSettings() = default;
};

// The encoder filter's picture settings, on its video pin (and through the filter). Codecs are
// four-character codes ('avc1'); quality in percent; the key frame rate is the most frames
// from one key frame to the next (0: every frame is one). Settings are a saved state of the
// standard image compression, which wins over the values set one by one.
struct IQuickTimeEncoderVideo : IUnknown {
  virtual HRESULT SetVideoCodec(DWORD codec) = 0;
  virtual HRESULT SetQuality(BYTE quality) = 0;
  virtual HRESULT GetVideoCodec(DWORD* codec) = 0;
  virtual HRESULT GetQuality(BYTE* quality) = 0;
  virtual HRESULT SetVideoBitRate(DWORD bitRate) = 0;
  virtual HRESULT GetVideoBitRate(DWORD* bitRate) = 0;
  virtual HRESULT SetKeyFrameRate(DWORD frames) = 0;
  virtual HRESULT GetKeyFrameRate(DWORD* frames) = 0;
  virtual HRESULT SetSettings(const BYTE* data, DWORD size) = 0;
  // Stores the length in `size`; copies the bytes too when there are any and `buffer` is not
  // null.
  virtual HRESULT GetSettings(BYTE* buffer, DWORD* size) = 0;

 protected:
  ~IQuickTimeEncoderVideo() = default;
};

// The encoder filter's sound format, on its audio pin (and through the filter): a
// four-character code ('sowt', 'twos', 'ulaw', 'alaw', 'ima4', 'mp4a'). The option byte 0 lets
// the conversion take its time.
struct IQuickTimeEncoderAudio : IUnknown {
  virtual HRESULT SetAudioCompression(DWORD format) = 0;
  virtual HRESULT SetAudioOption(BYTE option) = 0;
  virtual HRESULT GetAudioCompression(DWORD* format) = 0;
  virtual HRESULT GetAudioOption(BYTE* option) = 0;

 protected:
  ~IQuickTimeEncoderAudio() = default;
};
