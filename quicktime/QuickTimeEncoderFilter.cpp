/*
 * Publishes the movie encoder's settings over COM, on an export filter and its two input pins. A
 * query on the filter for one of the codec interfaces is answered by the pin that implements it,
 * and the pin's methods lead back through the filter to the exporter, which keeps the values; the
 * pins store no settings. Quality and video bit rate take another way, to the export filter base
 * class. The codec and the sound format are stored without a check, so an unusable one still gives
 * S_OK here.
 */
#include "quicktime/QuickTimeEncoderFilter.h"

#include <new>

#include "quicktime/QuickTimeErrors.h"
#include "quicktime/QuickTimePropertyPage.h"

namespace {

// The three identifiers are answered with the same IQuickTimeEncoderVideo pointer, so that one
// method table has to serve the callers of each.
bool IsEncoderVideo(REFIID riid) {
  return riid == IID_IQuickTimeEncoderVideo || riid == IID_IQuickTimeEncoderVideo2 ||
         riid == IID_IQuickTimeEncoderVideo3;
}

}  // namespace

CQuickTimeEncoderFilter::CQuickTimeEncoderFilter(LPUNKNOWN outer, HRESULT* phr)
    : CExportFilter("Plonder QuickTime Encoder", outer, CLSID_QuickTimeEncoderFilter, phr) {
  Tags().SetFit(&FitMovieTag);
}

CUnknown* CQuickTimeEncoderFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // A failed allocation is reported here; a failure inside the constructor comes back through the
  // same phr, together with an object that is not null.
  auto* filter = new (std::nothrow) CQuickTimeEncoderFilter(outer, phr);
  if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return filter;
}

HRESULT CQuickTimeEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEncoderVideo(riid)) {
    // A query can come before anything has asked for the pins, and the next line dereferences one.
    EnsurePins();
    return m_videoPin->NonDelegatingQueryInterface(riid, ppv);
  }
  if (riid == IID_IQuickTimeEncoderAudio) {
    EnsurePins();
    return m_audioPin->NonDelegatingQueryInterface(riid, ppv);
  }
  return CExportFilter::NonDelegatingQueryInterface(riid, ppv);
}

void CQuickTimeEncoderFilter::CreatePins() {
  HRESULT hr = S_OK;
  m_videoPin = std::make_unique<CQuickTimeEncoderVideoPin>(this, &m_filterLock, &hr);
  m_audioPin = std::make_unique<CQuickTimeEncoderAudioPin>(this, &m_filterLock, &hr);
}

std::unique_ptr<CMediaExporter> CQuickTimeEncoderFilter::NewExporter() {
  // A failed allocation gives an empty pointer instead of an exception, which WithEncoder later
  // turns into E_FAIL.
  return std::unique_ptr<CMediaExporter>(new (std::nothrow) CQuickTimeEncoderExporter());
}

// A null exporter stays null through the cast, so callers have to test the result, as WithEncoder
// does.
CQuickTimeEncoderExporter* CQuickTimeEncoderFilter::EncoderExporter() {
  // NewExporter above makes every exporter of this filter.
  return static_cast<CQuickTimeEncoderExporter*>(GetExporter());
}

CQuickTimeEncoderVideoPin::CQuickTimeEncoderVideoPin(CQuickTimeEncoderFilter* filter,
                                                     CCritSec* lock, HRESULT* phr)
    : CVideoInputPin("Video In", filter, lock, phr, u"Video In"), m_encoder(filter) {}

HRESULT CQuickTimeEncoderVideoPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The pin inherits IUnknown along several paths; the cast chooses the one whose method table the
  // caller expects.
  if (IsEncoderVideo(riid)) return GetInterface(static_cast<IQuickTimeEncoderVideo*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CVideoInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQuickTimeEncoderVideoPin::SetVideoCodec(DWORD codec) {
  return m_encoder->WithEncoder([&](CQuickTimeEncoderExporter& e) { e.SetVideoCodec(codec); });
}

HRESULT CQuickTimeEncoderVideoPin::SetQuality(BYTE quality) {
  // The qualified name calls the base filter's own version, without virtual dispatch.
  return m_encoder->CExportFilter::SetQuality(quality);
}

HRESULT CQuickTimeEncoderVideoPin::GetVideoCodec(DWORD* codec) {
  if (codec == nullptr) return E_POINTER;
  return m_encoder->WithEncoder([&](CQuickTimeEncoderExporter& e) { *codec = e.GetVideoCodec(); });
}

HRESULT CQuickTimeEncoderVideoPin::GetQuality(BYTE* quality) {
  return m_encoder->CExportFilter::GetQuality(quality);
}

HRESULT CQuickTimeEncoderVideoPin::SetVideoBitRate(DWORD bitRate) {
  return m_encoder->CExportFilter::SetVideoBitRate(bitRate);
}

HRESULT CQuickTimeEncoderVideoPin::GetVideoBitRate(DWORD* bitRate) {
  return m_encoder->CExportFilter::GetVideoBitRate(bitRate);
}

HRESULT CQuickTimeEncoderVideoPin::SetKeyFrameRate(DWORD frames) {
  // The count is kept signed: 0xFFFFFFFF is stored as -1, and GetKeyFrameRate turns it back into
  // the same DWORD. With 0 the stream asks for no temporal compression.
  return m_encoder->WithEncoder(
      [&](CQuickTimeEncoderExporter& e) { e.SetKeyFrameRate(std::int32_t(frames)); });
}

HRESULT CQuickTimeEncoderVideoPin::GetKeyFrameRate(DWORD* frames) {
  if (frames == nullptr) return E_POINTER;
  return m_encoder->WithEncoder(
      [&](CQuickTimeEncoderExporter& e) { *frames = DWORD(e.GetKeyFrameRate()); });
}

HRESULT CQuickTimeEncoderVideoPin::SetSettings(const BYTE* data, DWORD size) {
  // Null with a size of 0 is allowed: it clears the saved state, and the separate settings count
  // again.
  if (data == nullptr && size > 0) return E_POINTER;
  return m_encoder->WithEncoder([&](CQuickTimeEncoderExporter& e) { e.SetSettings(data, size); });
}

HRESULT CQuickTimeEncoderVideoPin::GetSettings(BYTE* buffer, DWORD* size) {
  if (size == nullptr) return E_POINTER;
  // With a null buffer only the length comes back, so a caller can ask for it first and then fetch
  // the bytes.
  return m_encoder->WithEncoder([&](CQuickTimeEncoderExporter& e) { e.GetSettings(buffer, size); });
}

HRESULT CQuickTimeEncoderVideoPin::GetPages(CAUUID* pages) {
  return GetOnePropertyPage(pages, CLSID_QuickTimeEncoderVideoPropertyPage);
}

CQuickTimeEncoderAudioPin::CQuickTimeEncoderAudioPin(CQuickTimeEncoderFilter* filter,
                                                     CCritSec* lock, HRESULT* phr)
    : CAudioInputPin("Audio In", filter, lock, phr, u"Audio In"), m_encoder(filter) {}

HRESULT CQuickTimeEncoderAudioPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IQuickTimeEncoderAudio)
    return GetInterface(static_cast<IQuickTimeEncoderAudio*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CAudioInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQuickTimeEncoderAudioPin::SetAudioCompression(DWORD format) {
  return m_encoder->WithEncoder(
      [&](CQuickTimeEncoderExporter& e) { e.SetAudioCompression(format); });
}

HRESULT CQuickTimeEncoderAudioPin::SetAudioOption(BYTE option) {
  return m_encoder->WithEncoder([&](CQuickTimeEncoderExporter& e) { e.SetAudioOption(option); });
}

HRESULT CQuickTimeEncoderAudioPin::GetAudioCompression(DWORD* format) {
  // Tested before the exporter is looked for: a null pointer gives E_POINTER even where there is
  // no exporter.
  if (format == nullptr) return E_POINTER;
  return m_encoder->WithEncoder(
      [&](CQuickTimeEncoderExporter& e) { *format = e.GetAudioCompression(); });
}

HRESULT CQuickTimeEncoderAudioPin::GetAudioOption(BYTE* option) {
  if (option == nullptr) return E_POINTER;
  return m_encoder->WithEncoder(
      [&](CQuickTimeEncoderExporter& e) { *option = e.GetAudioOption(); });
}

HRESULT CQuickTimeEncoderAudioPin::GetPages(CAUUID* pages) {
  return GetOnePropertyPage(pages, CLSID_QuickTimeEncoderAudioPropertyPage);
}
