#pragma once
// The export filters' own COM interfaces, as the application reaches them through
// QueryInterface on a filter (IExportProgress: on the filter or on its input pins), and the one
// a filter's input pin asks of the pin it connects to (IStreamLanguage).

#include "com/Unknown.h"
#include "win32/Guid.h"
#include "win32/WinTypes.h"

inline constexpr IID IID_IExportSettings = MakeGuid("f7f6b5cc-d5e5-48a2-8e29-105c3e716001");
inline constexpr IID IID_IExportTags = MakeGuid("8f68c8f6-6bd8-4c60-8fbf-c8311ba00f2a");
inline constexpr IID IID_IExportProgress = MakeGuid("14b1f5fb-e791-4112-8e92-9cee9479802c");
inline constexpr IID IID_IExportNotes = MakeGuid("0c81507e-640a-4cba-bc64-110da4580943");
inline constexpr IID IID_IStreamLanguage = MakeGuid("22f2fcc9-073e-4afc-ab6e-28268a27161e");

// Quality is a percentage (100 when never set); bit rates are bits per second.
// E_FAIL when the filter has no exporter; E_POINTER for a null out pointer.
struct IExportSettings : IUnknown {
  virtual HRESULT SetQuality(BYTE quality) = 0;
  virtual HRESULT GetQuality(BYTE* quality) = 0;
  virtual HRESULT SetVideoBitRate(DWORD bitRate) = 0;
  virtual HRESULT GetVideoBitRate(DWORD* bitRate) = 0;
  virtual HRESULT SetAudioBitRate(DWORD bitRate) = 0;
  virtual HRESULT GetAudioBitRate(DWORD* bitRate) = 0;

 protected:
  ~IExportSettings() = default;
};

// Tag names are the tag keys of the tag tables; texts are ANSI (UTF-8 here).
struct IExportTags : IUnknown {
  virtual HRESULT SetTag(const char* name, const char* value) = 0;

 protected:
  ~IExportTags() = default;
};

// The latest media time received, in seconds.
struct IExportProgress : IUnknown {
  virtual HRESULT GetPosition(double* position) = 0;

 protected:
  ~IExportProgress() = default;
};

// What a person should know of the file the last export wrote, asked once the filter stopped:
// sentences joined by "; " ("the video came out at ..., more than the ... asked for"). `size`
// holds the buffer's bytes and receives the text's length without its terminator; the text is
// copied when it fits with its terminator. S_FALSE when there is nothing to say, E_POINTER
// for a null `size`.
struct IExportNotes : IUnknown {
  virtual HRESULT GetNotes(char* buffer, DWORD* size) = 0;

 protected:
  ~IExportNotes() = default;
};

// The language of the stream an output pin delivers, as three lower-case letters of ISO 639-2/T
// ("eng") and a terminator. S_FALSE with an empty text when the stream names none; E_POINTER
// for a null text.
struct IStreamLanguage : IUnknown {
  virtual HRESULT GetLanguage(char language[4]) = 0;

 protected:
  ~IStreamLanguage() = default;
};
