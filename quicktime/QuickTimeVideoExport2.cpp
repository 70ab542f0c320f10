/*
 * Feeds uncompressed pictures to a QuickTime export component, which pulls them through two
 * callbacks. Write queues the incoming frames, and CopyData puts their rows or planes into the
 * order that FillDescription declares, so those two must change together. Property answers what
 * the component asks about size, rate and quality, reading the stream's format under the queue
 * lock. Data hands out the current frame by pointer, or ends the track when waiting brings none.
 */
#include "quicktime/QuickTimeVideoExport2.h"

#include <cstring>

#include "BasicUtils/ByteOrder.h"
#include "exportfilter/PixelFormat.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeInitializer.h"

namespace {
constexpr std::int32_t kQuickTime72 = 0x07200000;
constexpr OSType kBGRA = QTFourCC("BGRA");
// A 'colr' extension of kind 'nclc': size, type, kind, three 16-bit codes.
constexpr Size kColourAtomSize = 18;

// The Apple devices' components take their own data rate from QuickTime 7.2 on.
bool TakesDeviceRate(OSType exportType) {
  return exportType == kQTFileTypeM4V || exportType == kQTFileTypeM4VH ||
         exportType == kQTFileTypeM4VP;
}

// 16.16 fixed point: 640 becomes 0x02800000. The integer half is signed, so whole values up to
// 32767 fit.
Fixed Fixed16(std::uint32_t whole) { return Fixed(whole << 16); }
}  // namespace

CQuickTimeVideoExport2::CQuickTimeVideoExport2(CMediaExporter* exporter,
                                               MovieExportComponent component)
    : CVideoExportStream(exporter),
      CQuickTimeExport2(component, VideoMediaType, StandardCompressionSubType, &GetVideoProperty,
                        &GetVideoData) {}

bool CQuickTimeVideoExport2::Create() {
  if (!Start()) return false;
  ApplyCompressionSettings();
  return true;
}

bool CQuickTimeVideoExport2::Write(const BYTE* data, DWORD size, double start, double stop) {
  return Push(data, size, start, stop);
}

bool CQuickTimeVideoExport2::Fill(CTimedBuffer& buffer, const BYTE* data, DWORD size, double start,
                                  double stop) {
  return CopyData(buffer, data, size, start, stop);
}

// Leaves the picture in the buffer top row first. Planar frames go to CopyPlanes whatever
// IsTopDown says, top-down RGB is copied as it is, and bottom-up RGB is turned over row by row.
// False when there is no data, the frame is too short or the buffer cannot take it.
bool CQuickTimeVideoExport2::CopyData(CTimedBuffer& buffer, const BYTE* data, DWORD size,
                                      double start, double stop) {
  if (data == nullptr) return false;
  buffer.SetLength(0);
  buffer.SetTimes(start, stop - start);
  if (IsPlanar420PixelFormat(GetPixelFormat())) return CopyPlanes(buffer, data, size);
  if (IsTopDown()) return buffer.Append(data, size) == size;
  const auto rowSize = DWORD(GetRowSize());
  const DWORD rows = GetHeight();
  // The product is taken in 64 bits so that it cannot wrap; a frame shorter than its rows is
  // refused here, before the loop reads backwards from the end of the data.
  if (rowSize == 0 || std::uint64_t(rowSize) * rows > size) return false;
  // With 480 rows of 2560 bytes, size is 1228800: row 0 is read from offset 1226240 and row 479
  // from offset 0.
  if (!buffer.Resize(size, false, false)) return false;
  // The input's last row becomes the buffer's first.
  for (DWORD row = 0; row < rows; ++row)
    std::memcpy(buffer.At(row * rowSize), data + size - (row + 1) * rowSize, rowSize);
  return true;
}

bool CQuickTimeVideoExport2::CopyPlanes(CTimedBuffer& buffer, const BYTE* data, DWORD size) {
  const std::int64_t frame = FrameSizeFor(GetPixelFormat(), GetWidth(), GetHeight());
  // Input longer than one frame is accepted, but only the frame's own bytes are copied.
  if (frame <= 0 || frame > std::int64_t(size)) return false;
  if (GetPixelFormat() != kPixelFormatYV12)
    return buffer.Append(data, DWORD(frame)) == DWORD(frame);
  // YV12 holds V before U; the description's planes are Y, Cb, Cr.
  const size_t luma = size_t(GetWidth()) * GetHeight();
  // For 640 x 480 and a frame of 460800 bytes, luma is 307200 and each chroma plane 76800. Cb is
  // then read from offset 384000 and written at 307200, and Cr goes the other way.
  const size_t chroma = (size_t(frame) - luma) / 2;
  if (!buffer.Resize(DWORD(frame), false, false)) return false;
  std::memcpy(buffer.At(0), data, luma);
  std::memcpy(buffer.At(DWORD(luma)), data + luma + chroma, chroma);
  std::memcpy(buffer.At(DWORD(luma + chroma)), data + luma, chroma);
  return true;
}

// Has to agree with what FillDescription writes: the colour extension is counted under the same
// planar test that decides whether it is appended.
Size CQuickTimeVideoExport2::DescriptionSize() {
  return sizeof(ImageDescription) +
         (IsPlanar420PixelFormat(GetPixelFormat()) ? kColourAtomSize : 0);
}

// The record must have room for DescriptionSize() bytes. The fixed part is built in a local and
// copied in, so the record needs no particular alignment.
void CQuickTimeVideoExport2::FillDescription(char* record) {
  const bool planar = IsPlanar420PixelFormat(GetPixelFormat());
  const VideoColour& colour = GetColour();
  ImageDescription d{};
  d.idSize = std::int32_t(DescriptionSize());
  // The planar type also tells the component the range of the sample values; every format that is
  // not planar is declared as BGRA.
  d.cType = !planar                                     ? kBGRA
            : colour.range == VideoColour::ERange::full ? kYUV420FullRangePixelFormat
                                                        : kYUV420PixelFormat;
  d.spatialQuality = codecNormalQuality;
  d.width = std::int16_t(GetWidth());
  d.height = std::int16_t(GetHeight());
  d.hRes = 0x480000;  // 72 dpi
  d.vRes = 0x480000;
  d.dataSize = std::int32_t(FrameSizeFor(GetPixelFormat(), GetWidth(), GetHeight()));
  d.frameCount = 1;
  d.depth = std::int16_t(ImageDepth(GetPixelFormat()));
  d.clutID = -1;
  std::memcpy(record, &d, sizeof d);
  if (!planar) return;
  // What the numbers mean, as a 'colr' extension: 2 (unstated) where the format said nothing.
  auto code = [](std::uint8_t c) { return std::uint16_t(c != 0 ? c : 2); };
  const std::uint16_t fields[] = {code(colour.primaries), code(colour.transfer),
                                  code(colour.matrix)};
  auto* atom = reinterpret_cast<std::uint8_t*>(record) + sizeof d;
  StoreBE32(atom, std::uint32_t(kColourAtomSize));
  StoreBE32(atom + 4, kColourExtension);
  StoreBE32(atom + 8, kColourParameters);
  // The codes are stored high byte first, like the rest of the atom. They fill bytes 12 to 17, the
  // last of its 18.
  for (int i = 0; i < 3; ++i) {
    atom[12 + 2 * i] = std::uint8_t(fields[i] >> 8);
    atom[13 + 2 * i] = std::uint8_t(fields[i]);
  }
}

OSErr CQuickTimeVideoExport2::GetVideoProperty(void* refCon, std::int32_t, OSType property,
                                               void* value) {
  if (refCon == nullptr || value == nullptr) return paramErr;
  // The void pointer holds the address of the CQuickTimeExport2 base, which is not the first base
  // of this class. Casting through that type lets the compiler adjust the address; a direct cast
  // to the derived class would not.
  auto* source = static_cast<CQuickTimeVideoExport2*>(static_cast<CQuickTimeExport2*>(refCon));
  return source->Property(property, value);
}

OSErr CQuickTimeVideoExport2::Property(OSType property, void* value) {
  OSErr scResult = noErr;
  // The standard compression component fills the value first, and the cases below overwrite only
  // what the stream decides. This runs before the queue lock is taken, so the call does not hold
  // up deliveries.
  if (m_compression != nullptr) scResult = OSErr(SCGetInfo(m_compression, property, value));
  // The stream's format is read under the queue lock: the pin's thread applies it anew with
  // every frame.
  CCriticalSectionLock lock(QueueLock(), true);
  const double rate = GetFrameRate();
  switch (property) {
    case scDataRateSettingsType: {
      SCDataRateSettings drat;
      std::memcpy(&drat, value, sizeof drat);
      // Bits per second become bytes: 4000000 gives 500000.
      drat.dataRate = GetBitRate() / 8;
      if (CQuickTimeInitializer::QuickTimeVersion() >= kQuickTime72 &&
          TakesDeviceRate(m_exportType))
        drat.dataRate = kDeviceDataRate;
      // Milliseconds per frame, rounded to the nearest: 25 fps gives 40, 29.97 gives 33, and an
      // unknown rate gives 0 rather than a division by zero.
      drat.frameDuration = rate > 0 ? std::int32_t(1000.0 / rate + 0.5) : 0;
      drat.minSpatialQuality = CodecQ(m_codecQuality);
      drat.minTemporalQuality = CodecQ(m_codecQuality);
      std::memcpy(value, &drat, sizeof drat);
      return noErr;
    }
    case movieExportWidth: {
      const Fixed width = Fixed16(GetWidth());
      std::memcpy(value, &width, sizeof width);
      return noErr;
    }
    case movieExportHeight: {
      const Fixed height = Fixed16(GetHeight());
      std::memcpy(value, &height, sizeof height);
      return noErr;
    }
    case movieExportTimeScale: {
      const Fixed scale = Fixed16(std::uint32_t(m_timeScale));
      std::memcpy(value, &scale, sizeof scale);
      return noErr;
    }
    case movieExportLanguage:
      return LanguageProperty(GetLanguage(), value);
    case scSpatialSettingsType: {
      const auto quality = CodecQ(m_codecQuality);
      // Only the quality is patched in, by its offset; the other fields, such as the codec, stay
      // as SCGetInfo left them.
      std::memcpy(static_cast<char*>(value) + offsetof(SCSpatialSettings, spatialQuality), &quality,
                  sizeof quality);
      return noErr;
    }
    case scTemporalSettingsType: {
      const auto quality = CodecQ(m_codecQuality);
      const Fixed frameRate = FixedFromDouble(rate);
      // Quality and frame rate are replaced, while the key frame rate stays as SCGetInfo left it.
      std::memcpy(static_cast<char*>(value) + offsetof(SCTemporalSettings, temporalQuality),
                  &quality, sizeof quality);
      std::memcpy(static_cast<char*>(value) + offsetof(SCTemporalSettings, frameRate), &frameRate,
                  sizeof frameRate);
      return noErr;
    }
    default:
      // A property the stream has no answer for stands as SCGetInfo filled it; if that call
      // failed, the component is told paramErr.
      return scResult != noErr ? paramErr : noErr;
  }
}

OSErr CQuickTimeVideoExport2::GetVideoData(void* refCon, MovieExportGetDataParams* params) {
  if (refCon == nullptr || params == nullptr) return paramErr;
  auto* source = static_cast<CQuickTimeVideoExport2*>(static_cast<CQuickTimeExport2*>(refCon));
  return source->Data(*params);
}

OSErr CQuickTimeVideoExport2::Data(MovieExportGetDataParams& params) {
  if (!WaitForData(m_dataTimeout)) {
    // eofErr tells the component that this track has no more samples.
    Deactivate();
    return eofErr;
  }
  const CTimedBuffer* buffer = Current();
  params.actualTime = TimeValueFromSeconds(buffer->StartTime(), m_timeScale);
  // This points into the queued buffer and is no copy, so the buffer must stay in place and
  // unchanged while the component reads it.
  params.dataPtr = reinterpret_cast<Ptr>(buffer->Data());
  params.dataSize = std::int32_t(buffer->Length());
  params.desc = m_description;
  params.descType = VideoMediaType;
  // The seed would have to change with the description. It is constant, so one description has to
  // hold for all frames of the export.
  params.descSeed = 1;
  params.actualSampleCount = 1;
  params.durationPerSample = TimeValueFromSeconds(buffer->Duration(), m_timeScale);
  // Every frame is a sync sample: the component compresses it.
  params.sampleFlags = 0;
  return noErr;
}
