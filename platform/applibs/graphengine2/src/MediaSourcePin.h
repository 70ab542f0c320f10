#pragma once
// The output pins of the media file source. The common part carries IMediaSeeking (in media
// time only, rate 1) and the segment bookkeeping; the two kinds fill samples from a decoder
// that is opened on the streaming thread when the filter pauses and closed when it stops.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioDecoder.h"
#include "VideoDecoder.h"
#include "dshow/Streams.h"
#include "exportfilter/ExportInterfaces.h"

class CMediaFileSource;

class CMediaSourcePin : public CSourceStream, public IMediaSeeking, public IStreamLanguage {
 public:
  CMediaSourcePin(LPCSTR objectName, HRESULT* phr, CMediaFileSource* filter, LPCWSTR pinName);

  DECLARE_IUNKNOWN
  // IMediaSeeking, IStreamLanguage, then the stream base's.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IStreamLanguage: the language the file tags the pin's stream with.
  HRESULT GetLanguage(char language[4]) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // Streaming thread
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample* pSample) override;

  // Stops the thread, flushes downstream and starts it again at the filter's positions.
  HRESULT Restart();
  int DamagedPackets() const { return m_damaged; }
  // Samples filled since the pin was made (whatever seeking did in between).
  LONGLONG SamplesFilled() const { return m_filled; }
  // Where the last sample filled ends (100 ns from the origin).
  LONGLONG Position() const { return m_position; }
  // Whether the samples are the file's (not silence standing in for a stream), once the streaming
  // thread has ended.
  virtual bool FromFile() const { return true; }
  // What of the stream could not be read, once the streaming thread has ended.
  std::vector<SUnreadTime> UnreadSpans() const;

 protected:
  // Opens the decoder for the connected type and seeks it to `start`.
  virtual bool OpenDecoder(LONGLONG start) = 0;
  virtual void CloseDecoder() = 0;
  // One sample into `data`: its length and times (from the origin); S_FALSE at the end.
  virtual HRESULT Decode(std::span<BYTE> data, LONG& length, LONGLONG& start, LONGLONG& stop) = 0;
  virtual int DecoderDamage() const = 0;
  // ISO 639-2/T; empty when the file tags none.
  virtual const std::string& Language() const = 0;
  virtual std::vector<SUnreadTime> DecoderUnread() const = 0;

  CMediaFileSource* Source() const;
  // For the decoders' readers: a read blocked on the file gives up once the thread is asked
  // to stop or the source's reading is cancelled (while the decoder opens, before any stop).
  const AVIOInterruptCB* Interrupt() const { return &m_interrupt; }

 private:
  LONGLONG m_segmentStart = 0;
  LONGLONG m_segmentStop = 0;
  std::atomic<LONGLONG> m_position{0};
  std::atomic<int> m_damaged{0};
  std::atomic<LONGLONG> m_filled{0};
  mutable std::mutex m_unreadLock;
  std::vector<SUnreadTime> m_unread;
  bool m_first = true;
  AVIOInterruptCB m_interrupt;
};

class CMediaVideoPin : public CMediaSourcePin {
 public:
  CMediaVideoPin(HRESULT* phr, CMediaFileSource* filter);
  // I420, IYUV, YV12, YUY2, UYVY, RGB32, RGB24, RGB565, RGB555; each as VIDEOINFOHEADER2, then
  // as VIDEOINFOHEADER.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

 protected:
  bool OpenDecoder(LONGLONG start) override;
  void CloseDecoder() override;
  HRESULT Decode(std::span<BYTE> data, LONG& length, LONGLONG& start, LONGLONG& stop) override;
  int DecoderDamage() const override { return m_decoder ? m_decoder->DamagedPackets() : 0; }
  std::vector<SUnreadTime> DecoderUnread() const override {
    return m_decoder ? m_decoder->UnreadSpans() : std::vector<SUnreadTime>{};
  }
  const std::string& Language() const override;

 private:
  bool SubtypeOf(const CMediaType& mt, EVideoSubtype& subtype) const;
  int m_width = 0, m_height = 0;
  SRational m_rate, m_aspect;
  std::unique_ptr<CVideoDecoder> m_decoder;
};

class CMediaAudioPin : public CMediaSourcePin {
 public:
  CMediaAudioPin(HRESULT* phr, CMediaFileSource* filter);
  // 16-bit PCM: the requested rate and channels first, then the file's, then common ones.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // Whether silence stood in for the file's sound, none of which decoded, once the streaming
  // thread has ended.
  bool SilentInstead() const { return m_silentInstead; }
  bool FromFile() const override;

 protected:
  bool OpenDecoder(LONGLONG start) override;
  void CloseDecoder() override;
  HRESULT Decode(std::span<BYTE> data, LONG& length, LONGLONG& start, LONGLONG& stop) override;
  int DecoderDamage() const override { return m_decoder ? m_decoder->DamagedPackets() : 0; }
  std::vector<SUnreadTime> DecoderUnread() const override {
    return m_decoder ? m_decoder->UnreadSpans() : std::vector<SUnreadTime>{};
  }
  const std::string& Language() const override;

 private:
  struct SFormat {
    int rate, channels;
  };
  std::vector<SFormat> m_formats;
  std::unique_ptr<CAudioDecoder> m_decoder;
  std::atomic<bool> m_silentInstead{false};  // by a closed decoder
};
