/*
 * Runs the streaming thread's work common to the source pins and answers their seeking queries.
 * OnThreadCreate copies the filter's positions into the segment and opens the decoder,
 * OnThreadStartPlay announces that segment, FillBuffer stamps decoded samples relative to it, and
 * OnThreadDestroy saves the decoder's damage figures before closing it. Seeks are stored in the
 * filter, not here, so a running thread keeps its segment until Restart makes a new one. The
 * position and counters are atomic, and the unread spans are locked, because they can be read
 * while the thread runs.
 */
#include "MediaSourcePin.h"

#include "graphengine2/MediaFileSource.h"

#include <cstdio>

CMediaSourcePin::CMediaSourcePin(LPCSTR objectName, HRESULT* phr, CMediaFileSource* filter,
                                 LPCWSTR pinName)
    : CSourceStream(objectName, phr, filter, pinName),
      m_interrupt{[](void* opaque) {
                    // The callback is a plain function pointer, so the pin comes in through
                    // `opaque`, not a capture. An answer of 1 makes FFmpeg abandon a blocking
                    // read. As the pin's own address is stored, the pin must stay where it was
                    // built.
                    auto* pin = static_cast<CMediaSourcePin*>(opaque);
                    return pin->StopRequested() || pin->Source()->Cancelled() ? 1 : 0;
                  },
                  this} {}

CMediaFileSource* CMediaSourcePin::Source() const {
  return static_cast<CMediaFileSource*>(m_pFilter);
}

HRESULT CMediaSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IStreamLanguage) return GetInterface(static_cast<IStreamLanguage*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMediaSourcePin::GetLanguage(char language[4]) {
  if (language == nullptr) return E_POINTER;
  const std::string& code = Language();
  // Three letters and the terminator fill the four bytes: "eng" is copied and gives S_OK, while
  // "en" or no tag gives an empty string and S_FALSE.
  std::snprintf(language, 4, "%s", code.size() == 3 ? code.c_str() : "");
  return language[0] != '\0' ? S_OK : S_FALSE;
}

// --- streaming thread --------------------------------------------------------------------

HRESULT CMediaSourcePin::OnThreadCreate() {
  Source()->GetPositions(m_segmentStart, m_segmentStop);
  m_first = true;
  m_position = m_segmentStart;
  return OpenDecoder(m_segmentStart) ? S_OK : E_FAIL;
}

HRESULT CMediaSourcePin::OnThreadStartPlay() {
  return DeliverNewSegment(m_segmentStart, m_segmentStop, 1.0);
}

HRESULT CMediaSourcePin::OnThreadDestroy() {
  // The decoder's figures go with it in CloseDecoder, so they are taken first. The sum carries on
  // over restarts, each of which opens a new decoder.
  m_damaged = m_damaged + DecoderDamage();
  {
    std::lock_guard<std::mutex> hold(m_unreadLock);
    MergeUnread(m_unread, DecoderUnread());
  }
  CloseDecoder();
  return S_OK;
}

std::vector<SUnreadTime> CMediaSourcePin::UnreadSpans() const {
  std::lock_guard<std::mutex> hold(m_unreadLock);
  return m_unread;
}

HRESULT CMediaSourcePin::FillBuffer(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  LONG length = 0;
  LONGLONG start = 0, stop = 0;
  HRESULT hr = Decode(std::span<BYTE>(data, static_cast<std::size_t>(sample->GetSize())), length,
                      start, stop);
  // S_FALSE from Decode, the end of the stream, leaves here as well as errors do, before the
  // sample is touched.
  if (hr != S_OK) return hr;
  // Only the start is compared: with a stop of 10,000,000, a sample from 9,900,000 to 10,300,000
  // is still delivered whole, and one starting at 10,000,000 ends the stream.
  if (start >= m_segmentStop) return S_FALSE;
  // Times run from the segment's start, as NewSegment announced it.
  REFERENCE_TIME s = start - m_segmentStart, e = stop - m_segmentStart;
  // With a segment start of 50,000,000, a picture at 50,400,000 to 50,800,000 is stamped 400,000
  // to 800,000. m_position below keeps the time from the origin, 50,800,000.
  sample->SetTime(&s, &e);
  sample->SetActualDataLength(length);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(m_first ? TRUE : FALSE);
  m_first = false;
  m_position = stop;
  ++m_filled;
  return S_OK;
}

// The order matters: beginning the flush frees a thread blocked in a delivery downstream, so that
// StopThread can finish, and the flush must end before the new thread delivers. Without a thread
// there is nothing to do, as OnThreadCreate reads the filter's positions anyway.
HRESULT CMediaSourcePin::Restart() {
  if (!ThreadExists()) return S_OK;
  DeliverBeginFlush();
  StopThread();
  DeliverEndFlush();
  return StartThread();
}

// --- IMediaSeeking: media time, rate 1 ---------------------------------------------------

namespace {
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

HRESULT CMediaSourcePin::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = kCapabilities;
  if (Source()->Duration() < 0) *caps &= ~AM_SEEKING_CanGetDuration;
  return S_OK;
}

HRESULT CMediaSourcePin::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD have = 0;
  GetCapabilities(&have);
  DWORD asked = *caps;
  *caps &= have;
  // S_OK when everything asked for is there (asking for nothing counts), S_FALSE when only a part
  // is, E_FAIL when none is. The caller's mask is cut down to that part in each case.
  return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

HRESULT CMediaSourcePin::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMediaSourcePin::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CMediaSourcePin::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CMediaSourcePin::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMediaSourcePin::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  // TIME_FORMAT_NONE is accepted but changes nothing: GetTimeFormat goes on answering media time.
  return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT CMediaSourcePin::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  LONGLONG d = Source()->Duration();
  // Unknown length: no figure rather than a wrong one.
  if (d < 0) return E_NOTIMPL;
  *duration = d;
  return S_OK;
}

HRESULT CMediaSourcePin::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  LONGLONG start = 0;
  Source()->GetPositions(start, *stop);
  return S_OK;
}

HRESULT CMediaSourcePin::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = m_position;
  return S_OK;
}

HRESULT CMediaSourcePin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                           LONGLONG source, const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which is media time here, so any conversion let
  // through is a plain copy.
  auto media = [](const GUID* f) { return !f || *f == TIME_FORMAT_MEDIA_TIME; };
  if (!media(targetFormat) || !media(sourceFormat)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT CMediaSourcePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                      DWORD stopFlags) {
  return Source()->SetPositions(current, currentFlags, stop, stopFlags);
}

HRESULT CMediaSourcePin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  // The current position is the end of the last sample filled, not the start last asked for; the
  // stop comes from the filter and may already be newer than the running segment's.
  if (current) *current = m_position;
  if (stop) {
    LONGLONG start = 0;
    Source()->GetPositions(start, *stop);
  }
  return S_OK;
}

HRESULT CMediaSourcePin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) {
    // With an unknown length, only what has been streamed so far is reported as available.
    LONGLONG d = Source()->Duration();
    *latest = d < 0 ? m_position.load() : d;
  }
  return S_OK;
}

HRESULT CMediaSourcePin::SetRate(double rate) { return rate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CMediaSourcePin::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT CMediaSourcePin::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}
