#pragma once
// "Plonder QuickTime Encoder": an export filter whose exporter builds a QuickTime movie itself.
// Its pins carry the codec choices: the video pin answers IQuickTimeEncoderVideo, the audio pin
// IQuickTimeEncoderAudio, each with its property page; the filter hands both interfaces on to
// its pins. The end of each input counts at once (the movie is written as samples arrive).

#include <memory>

#include "exportfilter/ExportFilter.h"
#include "quicktime/QuickTimeEncoderExporter.h"
#include "quicktime/QuickTimeInterfaces.h"

class CQuickTimeEncoderFilter : public CExportFilter {
 public:
  CQuickTimeEncoderFilter(LPUNKNOWN outer, HRESULT* phr);
  // The creation function of the module's table.
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  // IQuickTimeEncoderVideo's three identifiers go to the video pin, IQuickTimeEncoderAudio's
  // to the audio pin; the rest to the export filter.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The encoder's "Video In" and "Audio In".
  void CreatePins() override;

  // The exporter as the movie encoder it is; null when it cannot be made.
  CQuickTimeEncoderExporter* EncoderExporter();
  // Hands the exporter to `call`: S_OK, or E_FAIL when there is no exporter.
  template <typename Call>
  HRESULT WithEncoder(Call call) {
    CQuickTimeEncoderExporter* exporter = EncoderExporter();
    if (exporter == nullptr) return E_FAIL;
    call(*exporter);
    return S_OK;
  }

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override;
};

class CQuickTimeEncoderVideoPin : public CVideoInputPin,
                                  public IQuickTimeEncoderVideo,
                                  public ISpecifyPropertyPages {
 public:
  CQuickTimeEncoderVideoPin(CQuickTimeEncoderFilter* filter, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  // IQuickTimeEncoderVideo (three identifiers), ISpecifyPropertyPages, then the video pin's.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IQuickTimeEncoderVideo: E_FAIL without an exporter, E_POINTER for a null out pointer.
  HRESULT SetVideoCodec(DWORD codec) override;
  HRESULT SetQuality(BYTE quality) override;
  HRESULT GetVideoCodec(DWORD* codec) override;
  HRESULT GetQuality(BYTE* quality) override;
  HRESULT SetVideoBitRate(DWORD bitRate) override;
  HRESULT GetVideoBitRate(DWORD* bitRate) override;
  HRESULT SetKeyFrameRate(DWORD frames) override;
  HRESULT GetKeyFrameRate(DWORD* frames) override;
  HRESULT SetSettings(const BYTE* data, DWORD size) override;
  HRESULT GetSettings(BYTE* buffer, DWORD* size) override;

  // ISpecifyPropertyPages: the encoder's video page.
  HRESULT GetPages(CAUUID* pages) override;

 private:
  CQuickTimeEncoderFilter* m_encoder;  // not owned: the filter owns the pin
};

class CQuickTimeEncoderAudioPin : public CAudioInputPin,
                                  public IQuickTimeEncoderAudio,
                                  public ISpecifyPropertyPages {
 public:
  CQuickTimeEncoderAudioPin(CQuickTimeEncoderFilter* filter, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  // IQuickTimeEncoderAudio, ISpecifyPropertyPages, then the audio pin's.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IQuickTimeEncoderAudio: E_FAIL without an exporter, E_POINTER for a null out pointer.
  HRESULT SetAudioCompression(DWORD format) override;
  HRESULT SetAudioOption(BYTE option) override;
  HRESULT GetAudioCompression(DWORD* format) override;
  HRESULT GetAudioOption(BYTE* option) override;

  // ISpecifyPropertyPages: the encoder's audio page.
  HRESULT GetPages(CAUUID* pages) override;

 private:
  CQuickTimeEncoderFilter* m_encoder;  // not owned: the filter owns the pin
};
