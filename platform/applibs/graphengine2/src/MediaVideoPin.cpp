/*
 * Offers the video pin's media types and fills its samples with whole decoded pictures. The
 * constructor fixes size, rate and aspect once, and GetMediaType describes every type from them.
 * After connection, DecideBufferSize and OpenDecoder turn the agreed type in m_mt back into a
 * subtype, the one for the buffer size and the other for the decoder's output. Decode then needs
 * an open decoder and a buffer that holds a full picture.
 */
#include <cstring>

#include "MediaSourcePin.h"
#include "exportfilter/VideoColour.h"
#include "graphengine2/MediaFileSource.h"

namespace {

// SubtypeOf searches through this same mapping, so a subtype offered by GetMediaType is recognised
// again once connected.
const GUID& SubtypeGuid(EVideoSubtype s) {
  switch (s) {
    case EVideoSubtype::I420:
      return MEDIASUBTYPE_I420;
    case EVideoSubtype::IYUV:
      return MEDIASUBTYPE_IYUV;
    case EVideoSubtype::YV12:
      return MEDIASUBTYPE_YV12;
    case EVideoSubtype::YUY2:
      return MEDIASUBTYPE_YUY2;
    case EVideoSubtype::UYVY:
      return MEDIASUBTYPE_UYVY;
    case EVideoSubtype::RGB32:
      return MEDIASUBTYPE_RGB32;
    case EVideoSubtype::RGB24:
      return MEDIASUBTYPE_RGB24;
    case EVideoSubtype::RGB565:
      return MEDIASUBTYPE_RGB565;
    case EVideoSubtype::RGB555:
      return MEDIASUBTYPE_RGB555;
  }
  return MEDIASUBTYPE_I420;
}

constexpr int kTypeCount = 2 * static_cast<int>(std::size(kVideoSubtypeOrder));
// Red in the top five bits, green in the middle six, blue in the low five.
constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

SVideoOutput OutputOf(const SMediaSourceOptions& o, EVideoSubtype subtype) {
  SVideoOutput out;
  out.subtype = subtype;
  out.width = o.width;
  out.height = o.height;
  out.fill = o.fillPicture;
  // A rate of 0 or less leaves the output's default. The bound on the fraction's terms leaves room
  // for NTSC rates such as 30000/1001; 25.0 becomes 25/1.
  if (o.frameRate > 0) {
    AVRational r = av_d2q(o.frameRate, 1001000);
    out.frameRate = {r.num, r.den};
  }
  return out;
}

}  // namespace

CMediaVideoPin::CMediaVideoPin(HRESULT* phr, CMediaFileSource* filter)
    : CMediaSourcePin("Media Source Video", phr, filter, u"Video") {
  // No type is agreed yet, so I420 merely fills the subtype; OpenDecoder passes the same options
  // with the connected one.
  CVideoDecoder::Geometry(filter->Info(), OutputOf(filter->Options(), EVideoSubtype::I420), m_width,
                          m_height, m_rate, m_aspect);
}

HRESULT CMediaVideoPin::GetMediaType(int position, CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position >= kTypeCount) return VFW_S_NO_MORE_ITEMS;
  // Even positions give VIDEOINFOHEADER2, odd ones VIDEOINFOHEADER: position 5 is the third
  // subtype in the older form.
  const EVideoSubtype subtype = kVideoSubtypeOrder[position / 2];
  const bool vih2 = position % 2 == 0;
  const SVideoLayout layout = VideoLayoutOf(subtype, m_width, m_height);
  // Only RGB565 has its masks appended, which makes the format block 12 bytes longer than the
  // header structure.
  const bool masks = subtype == EVideoSubtype::RGB565;

  BITMAPINFOHEADER bmi{};
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = m_width;
  bmi.biHeight = m_height;  // positive: RGB rows bottom-up; YUV is top-down whatever the sign
  bmi.biPlanes = 1;
  bmi.biBitCount = static_cast<WORD>(layout.bitCount);
  bmi.biCompression = layout.fourCC;
  bmi.biSizeImage = static_cast<DWORD>(layout.imageSize);
  // The duration of a picture in 100 ns units, rounded to the nearest: 30000/1001 gives 333,667.
  const REFERENCE_TIME perFrame = av_rescale(kUnitsPerSecond, m_rate.den, m_rate.num);
  const RECT rect{0, 0, m_width, m_height};
  const double bitRate = double(layout.imageSize) * 8.0 * m_rate.num / m_rate.den;
  // Large pictures pass 32 bits: 3840x2160 in RGB32 at 30 a second is about 7.96 billion bits.
  // Converting that to a DWORD would be undefined, so the rate is capped.
  const DWORD dwBitRate = bitRate > 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(bitRate);

  mt->ResetFormatBuffer();  // InitMediaType alone would drop a block the caller reused
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&SubtypeGuid(subtype));
  mt->SetSampleSize(static_cast<ULONG>(layout.imageSize));
  mt->SetTemporalCompression(FALSE);
  if (vih2) {
    VIDEOINFOHEADER2 vih{};
    vih.rcSource = vih.rcTarget = rect;
    vih.dwBitRate = dwBitRate;
    vih.AvgTimePerFrame = perFrame;
    vih.dwPictAspectRatioX = static_cast<DWORD>(m_aspect.num);
    vih.dwPictAspectRatioY = static_cast<DWORD>(m_aspect.den);
    if (!IsRgb(subtype)) {
      // The pictures are made in this colour, in video range.
      const SVideoColourOut c = OutputColourOf(Source()->Info(), m_height);
      vih.dwControlFlags =
          ControlFlagsFromVideoColour({std::uint8_t(c.matrix), std::uint8_t(c.primaries),
                                       std::uint8_t(c.transfer), VideoColour::ERange::video});
    }
    vih.bmiHeader = bmi;
    BYTE* block = mt->AllocFormatBuffer(sizeof(vih) + (masks ? sizeof(kRgb565Masks) : 0));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &vih, sizeof(vih));
    if (masks) std::memcpy(block + sizeof(vih), kRgb565Masks, sizeof(kRgb565Masks));
    mt->SetFormatType(&FORMAT_VideoInfo2);
  } else {
    // This older header has no fields for the aspect ratio or the colour flags, so a connection
    // made with it carries neither.
    VIDEOINFOHEADER vih{};
    vih.rcSource = vih.rcTarget = rect;
    vih.dwBitRate = dwBitRate;
    vih.AvgTimePerFrame = perFrame;
    vih.bmiHeader = bmi;
    BYTE* block = mt->AllocFormatBuffer(sizeof(vih) + (masks ? sizeof(kRgb565Masks) : 0));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &vih, sizeof(vih));
    if (masks) std::memcpy(block + sizeof(vih), kRgb565Masks, sizeof(kRgb565Masks));
    mt->SetFormatType(&FORMAT_VideoInfo);
  }
  return S_OK;
}

// When nothing matches, `subtype` is left unset, so callers must check the answer before using it.
bool CMediaVideoPin::SubtypeOf(const CMediaType& mt, EVideoSubtype& subtype) const {
  for (EVideoSubtype s : kVideoSubtypeOrder)
    if (mt.subtype == SubtypeGuid(s)) {
      subtype = s;
      return true;
    }
  return false;
}

HRESULT CMediaVideoPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (!alloc || !props) return E_POINTER;
  EVideoSubtype subtype;
  if (!SubtypeOf(m_mt, subtype)) return VFW_E_INVALIDMEDIATYPE;
  const LONG size = static_cast<LONG>(VideoLayoutOf(subtype, m_width, m_height).imageSize);
  // Few buffers: each is a whole picture, and the exporter takes them one at a time.
  props->cBuffers = std::max<LONG>(props->cBuffers, 3);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, size);
  // An alignment of 1 asks for no particular boundary; 0 would not be a usable one.
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant something other than was asked. Fewer buffers will do, but a smaller
  // one will not, since Decode would refuse it for every picture.
  return actual.cbBuffer >= size && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

bool CMediaVideoPin::OpenDecoder(LONGLONG start) {
  EVideoSubtype subtype;
  if (!SubtypeOf(m_mt, subtype)) return false;
  // The decoder stays local until it is open and in place, so a failed open or seek never leaves a
  // half-prepared one in m_decoder.
  auto decoder = std::make_unique<CVideoDecoder>();
  std::string error;
  if (!decoder->Open(Source()->Info(), OutputOf(Source()->Options(), subtype), error, Interrupt()))
    return false;
  // A start of 0 is where a newly opened decoder stands, so no seek is asked of the file.
  if (start > 0 && !decoder->Seek(start)) return false;
  m_decoder = std::move(decoder);
  return true;
}

// From here DecoderDamage and DecoderUnread answer 0 and an empty list, hence OnThreadDestroy
// reads them first.
void CMediaVideoPin::CloseDecoder() { m_decoder.reset(); }

HRESULT CMediaVideoPin::Decode(std::span<BYTE> data, LONG& length, LONGLONG& start,
                               LONGLONG& stop) {
  if (!m_decoder) return E_UNEXPECTED;
  if (data.size() < m_decoder->Layout().imageSize) return VFW_E_BUFFER_OVERFLOW;
  // End becomes S_FALSE, which FillBuffer hands on as the end of the stream; Failed falls through
  // to E_FAIL.
  switch (m_decoder->Next(data, start, stop)) {
    case EDecodeResult::Sample:
      length = static_cast<LONG>(m_decoder->Layout().imageSize);
      return S_OK;
    case EDecodeResult::End:
      return S_FALSE;
    case EDecodeResult::Failed:
      break;
  }
  return E_FAIL;
}

const std::string& CMediaVideoPin::Language() const { return Source()->Info().videoLanguage; }
