/*
 * Builds the video and audio media types that tests offer to pins. Each public function fills a
 * zeroed format record, and Make wraps it with its major type, subtype and format type. The
 * blockBytes argument sets the length of the format block apart from the record's real size, so a
 * test can present a block that is too short or longer than needed.
 */
#include "MediaTypes.h"

#include <algorithm>
#include <vector>

namespace {

// The bit count is 32 whatever the subtype, so it does not describe formats such as RGB24. The
// height's sign is kept as given.
BITMAPINFOHEADER Bitmap(LONG width, LONG height) {
  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof bitmap;
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 32;
  return bitmap;
}

// The buffer is at least as large as the record, so the copy can't overrun it even when blockBytes
// is smaller. For a 40-byte record, a blockBytes of 10 passes on only its first 10 bytes, and 50
// passes all 40 followed by 10 zeros.
template <typename Record>
CMediaType Make(const GUID& major, const GUID& subtype, const GUID& formatType,
                const Record& record, ULONG blockBytes) {
  CMediaType mt;
  mt.majortype = major;
  mt.subtype = subtype;
  mt.formattype = formatType;
  std::vector<BYTE> bytes(std::max<ULONG>(blockBytes, sizeof record));
  std::copy_n(reinterpret_cast<const BYTE*>(&record), sizeof record, bytes.begin());
  mt.SetFormat(bytes.data(), blockBytes);
  return mt;
}

}  // namespace

CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height,
                         REFERENCE_TIME avgTimePerFrame, ULONG blockBytes) {
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = avgTimePerFrame;
  info.bmiHeader = Bitmap(width, height);
  return Make(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, info, blockBytes);
}

CMediaType VideoInfo2Type(const GUID& subtype, LONG width, LONG height,
                          REFERENCE_TIME avgTimePerFrame, DWORD aspectX, DWORD aspectY,
                          ULONG blockBytes) {
  VIDEOINFOHEADER2 info{};
  info.AvgTimePerFrame = avgTimePerFrame;
  info.dwPictAspectRatioX = aspectX;
  info.dwPictAspectRatioY = aspectY;
  info.bmiHeader = Bitmap(width, height);
  return Make(MEDIATYPE_Video, subtype, FORMAT_VideoInfo2, info, blockBytes);
}

CMediaType WaveType(WORD formatTag, DWORD sampleRate, WORD channels, WORD bits, ULONG blockBytes) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = formatTag;
  wave.nChannels = channels;
  wave.nSamplesPerSec = sampleRate;
  wave.wBitsPerSample = bits;
  // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes per block, and at 44100 Hz 176400 bytes per
  // second.
  wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.nAvgBytesPerSec = sampleRate * wave.nBlockAlign;
  const GUID subtype =
      formatTag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  return Make(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, wave, blockBytes);
}

CMediaType ExtensibleWaveType(DWORD sampleRate, WORD channels, WORD bits) {
  WAVEFORMATEXTENSIBLE wave{};
  wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave.Format.nChannels = channels;
  wave.Format.nSamplesPerSec = sampleRate;
  wave.Format.wBitsPerSample = bits;
  wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wave.Format.nAvgBytesPerSec = sampleRate * wave.Format.nBlockAlign;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part.
  wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wave.Samples.wValidBitsPerSample = bits;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return Make(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave, sizeof wave);
}
