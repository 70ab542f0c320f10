/*
 * Offers the file's sound to the graph as 16-bit PCM, or silence where the file has none. The
 * constructor fills an ordered list of rate and channel pairs, which GetMediaType hands out by
 * position. Once a type is agreed, DecideBufferSize sizes the buffers from it and OpenDecoder
 * opens a decoder for that same format. Both read it back from m_mt through FormatOf and refuse a
 * type it cannot read. Decode needs OpenDecoder to have succeeded first.
 */
#include <algorithm>
#include <cstring>

#include "MediaSourcePin.h"
#include "graphengine2/MediaFileSource.h"

CMediaAudioPin::CMediaAudioPin(HRESULT* phr, CMediaFileSource* filter)
    : CMediaSourcePin("Media Source Audio", phr, filter, u"Audio") {
  const SMediaFileInfo& info = filter->Info();
  const SMediaSourceOptions& o = filter->Options();
  // Keeps a pair's first place and drops later repeats, so the order of the calls below is the
  // order of preference. A 44100 Hz stereo file with no options gives 44100/2, 44100/1, 48000/2,
  // 48000/1, 32000/2 and so on.
  auto add = [this](int rate, int channels) {
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) return;
    for (const SFormat& f : m_formats)
      if (f.rate == rate && f.channels == channels) return;
    m_formats.push_back({rate, channels});
  };
  int rate = info.HasAudio() ? info.sampleRate : 44100,
      channels = info.HasAudio() ? info.channels : 2;
  // Either option alone is enough. With only a rate of 44100 asked of a 48000 Hz six-channel file,
  // 44100/2 comes first and 48000/6 after it.
  if (o.audioRate > 0 || o.audioChannels > 0)
    add(o.audioRate > 0 ? o.audioRate : rate,
        o.audioChannels > 0 ? o.audioChannels : std::min(channels, 2));
  add(rate, channels);
  add(rate, 2);
  add(rate, 1);
  for (int common : {48000, 44100, 32000, 22050, 16000, 11025, 8000}) {
    add(common, 2);
    add(common, 1);
  }
}

HRESULT CMediaAudioPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position >= static_cast<int>(m_formats.size())) return VFW_S_NO_MORE_ITEMS;
  const SFormat& f = m_formats[static_cast<std::size_t>(position)];
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(f.channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(f.rate);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(2 * f.channels);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  wfx.cbSize = 0;
  mt->ResetFormatBuffer();  // InitMediaType alone would drop a block the caller reused
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetSampleSize(wfx.nBlockAlign);
  mt->SetTemporalCompression(FALSE);
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx))) return E_OUTOFMEMORY;
  return S_OK;
}

namespace {
bool FormatOf(const CMediaType& mt, int& rate, int& channels) {
  // The length is tested before the copy, which would otherwise read past a short block.
  if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat)
    return false;
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, mt.pbFormat, sizeof(wfx));
  rate = static_cast<int>(wfx.nSamplesPerSec);
  channels = wfx.nChannels;
  return wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.wBitsPerSample == 16 && rate > 0 && channels > 0;
}
}  // namespace

HRESULT CMediaAudioPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (!alloc || !props) return E_POINTER;
  int rate = 0, channels = 0;
  if (!FormatOf(m_mt, rate, channels)) return VFW_E_INVALIDMEDIATYPE;
  // Two bytes a sample for each channel: a buffer has to hold one whole chunk. Larger wishes
  // already in props are kept.
  const LONG size = static_cast<LONG>(CAudioDecoder::ChunkSamples(rate) * 2 * channels);
  props->cBuffers = std::max<LONG>(props->cBuffers, 4);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, size);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for; fewer than four buffers will do, a buffer
  // shorter than a chunk will not.
  return actual.cbBuffer >= size && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

bool CMediaAudioPin::OpenDecoder(LONGLONG start) {
  int rate = 0, channels = 0;
  if (!FormatOf(m_mt, rate, channels)) return false;
  // Held locally until it is open and in place, so that a failure leaves m_decoder as it was.
  auto decoder = std::make_unique<CAudioDecoder>();
  const SMediaFileInfo& info = Source()->Info();
  std::string error;
  bool opened = info.HasAudio()
                    ? decoder->Open(info, {rate, channels}, error, Interrupt())
                    : decoder->OpenSilent(std::max<LONGLONG>(info.duration, 0), {rate, channels});
  if (!opened) return false;
  if (start > 0 && !decoder->Seek(start)) return false;
  m_decoder = std::move(decoder);
  return true;
}

bool CMediaAudioPin::FromFile() const { return Source()->Info().HasAudio() && !m_silentInstead; }

void CMediaAudioPin::CloseDecoder() {
  // Asked before the reset, since the answer goes with the decoder; from then on FromFile answers
  // false.
  if (m_decoder && m_decoder->SilentInstead()) m_silentInstead = true;
  m_decoder.reset();
}

HRESULT CMediaAudioPin::Decode(std::span<BYTE> data, LONG& length, LONGLONG& start,
                               LONGLONG& stop) {
  if (!m_decoder) return E_UNEXPECTED;
  std::size_t bytes = 0;
  switch (m_decoder->Next(data, bytes, start, stop)) {
    case EDecodeResult::Sample:
      length = static_cast<LONG>(bytes);
      return S_OK;
    case EDecodeResult::End:
      // S_FALSE is a success code, so a caller has to compare with S_OK to notice the end.
      return S_FALSE;
    case EDecodeResult::Failed:
      break;
  }
  return E_FAIL;
}

// A silent pin that stands in for sound the file lacks has none.
const std::string& CMediaAudioPin::Language() const { return Source()->Info().audioLanguage; }
