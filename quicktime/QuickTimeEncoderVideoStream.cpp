/*
 * Turns uncompressed frames into the compressed samples of a movie's video track. Create makes the
 * track and a picture that QuickTime can read; Write copies a frame into that picture, compresses
 * it and passes the result to the media writer. The compressor is opened at the first frame and
 * reads quality, key frame rate, bit rate and saved state just then, so later changes do not reach
 * a running sequence. Close compares the data rate with the one asked for, shuts the compressor,
 * frees the picture and finishes the track. Failures are recorded with the exporter through
 * Failed, whose false result the callers pass on.
 */
#include "quicktime/QuickTimeEncoderVideoStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BasicUtils/ByteOrder.h"
#include "exportfilter/MediaExporter.h"
#include "qtml/QTCodecTable.h"
#include "quicktime/QuickTimeConversions.h"
#include "quicktime/QuickTimeErrors.h"

namespace {

// A compressor that holds its data rate comes within this much of it over a file.
constexpr double kRateMissedBy = 1.2;

// RGB565 needs its masks: a 16-bit DIB without them is 555.
constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

// GDI looks for the three masks directly behind the header when the compression is BI_BITFIELDS.
// BITMAPINFO itself has room for one colour entry only, hence this type and the cast at
// CreateDIBSection.
struct SBitmapInfo {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// What the compressor's refusal means; the number only where there is no better word.
std::string CodecError(OSErr& err, OSType codec, WORD width, WORD height) {
  const std::string name = "'" + FourCCText(codec) + "'";
  switch (err) {
    case noCodecErr:
      // Clearing the caller's code keeps the number out of the message. It does not undo the
      // failure, but callers must pass a copy if they still need the code.
      err = noErr;
      return "QuickTime has no " + name + " picture compressor";
    case codecSizeErr:
      err = noErr;
      return "the " + name + " compressor takes no " + std::to_string(width) + "x" +
             std::to_string(height) + " pictures";
    default:
      return "the " + name + " compressor failed";
  }
}

}  // namespace

CQuickTimeEncoderVideoStream::CQuickTimeEncoderVideoStream(CMediaExporter* exporter, Movie movie)
    : CVideoExportStream(exporter), m_writer(movie, kRoadpizzaCodecType) {}

CQuickTimeEncoderVideoStream::~CQuickTimeEncoderVideoStream() {
  // The compressor goes first because its sequence was begun on the picture's PixMap. Both calls
  // accept what is already released, so destruction after Close does nothing twice.
  CloseCompression();
  ReleasePicture();
}

void CQuickTimeEncoderVideoStream::SetCompressionSettings(const BYTE* data, DWORD size) {
  // An unchanged state is left alone. The test for size 0 comes before memcmp, so null data is
  // never compared.
  if (size == m_settings.Length() && (size == 0 || std::memcmp(data, m_settings.Data(), size) == 0))
    return;
  m_settings.SetLength(0);
  if (size > 0) m_settings.Append(data, size);
}

bool CQuickTimeEncoderVideoStream::Failed(OSErr err, const std::string& what) {
  return FailExport(*m_exporter, err, what);
}

// Without a track no picture is made.
bool CQuickTimeEncoderVideoStream::Create() { return CreateTrack() && CreatePicture(); }

bool CQuickTimeEncoderVideoStream::CreateTrack() {
  // Track dimensions are 16.16 fixed point: a width of 640 becomes 0x02800000.
  const OSErr err = m_writer.CreateTrack(Fixed(std::uint32_t(m_width) << 16),
                                         Fixed(std::uint32_t(m_height) << 16), 0, VideoMediaType,
                                         90000, GetLanguage());
  if (err == noErr) return true;
  return Failed(err, "the movie's video track could not be made");
}

bool CQuickTimeEncoderVideoStream::CreatePlanarPicture() {
  // A GWorld of planar 4:2:0 with its own pixels; its base address is the planar record.
  Rect bounds{};
  MacSetRect(&bounds, 0, 0, std::int16_t(m_width), std::int16_t(m_height));
  // The bytes are copied unchanged in both cases; the pixel format alone tells whether luma runs
  // from 0 to 255 or from 16 to 235.
  const OSType format = m_colour.range == VideoColour::ERange::full ? kYUV420FullRangePixelFormat
                                                                    : kYUV420PixelFormat;
  const QDErr err = QTNewGWorld(&m_gworld, format, &bounds, nullptr, nullptr, 0);
  if (err == noErr) m_pixMap = GetGWorldPixMap(m_gworld);
  BYTE* record = m_pixMap ? reinterpret_cast<BYTE*>(GetPixBaseAddr(m_pixMap)) : nullptr;
  // A GWorld without a base address counts as out of memory, so that the message has an error code
  // to show.
  if (err != noErr || record == nullptr) {
    ReleasePicture();
    return Failed(err == noErr ? memFullErr : err,
                  "QuickTime cannot make " + std::to_string(m_width) + "x" +
                      std::to_string(m_height) + " planar YUV pictures");
  }
  for (int plane = 0; plane < 3; ++plane) {
    // The record holds eight bytes for each plane, a big-endian offset from the record's own start
    // and then the row length. For Cb the offset is in bytes 8 to 11 and the row length in bytes
    // 12 to 15.
    m_planes[plane] = record + LoadBE32(record + 8 * plane);
    m_planeRowBytes[plane] = std::int32_t(LoadBE32(record + 8 * plane + 4));
  }
  m_pixels = m_planes[0];
  m_pictureRowBytes = m_planeRowBytes[0];
  // Write compares each frame's format with these values, because the buffers fit no other.
  m_pictureWidth = m_width;
  m_pictureHeight = m_height;
  m_picturePixelFormat = m_pixelFormat;
  return true;
}

bool CQuickTimeEncoderVideoStream::CreatePicture() {
  // A second call keeps the existing picture, even if the format has changed since; Write then
  // refuses the frames.
  if (m_gworld != nullptr) return true;
  if (IsPlanar420PixelFormat(m_pixelFormat)) return CreatePlanarPicture();
  SBitmapInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = m_width;
  info.header.biHeight = -LONG(m_height);  // top-down rows, as a GWorld views them
  info.header.biPlanes = 1;
  info.header.biBitCount = WORD(8 * BytesPerPixel(m_pixelFormat));
  info.header.biCompression = BI_RGB;
  if (m_pixelFormat == kPixelFormatRGB565) {
    info.header.biCompression = BI_BITFIELDS;
    std::memcpy(info.masks, kRgb565Masks, sizeof info.masks);
  }
  void* bits = nullptr;
  // The pixel memory belongs to the bitmap and goes with it, so m_pixels must not outlive
  // m_bitmap.
  m_bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS,
                              &bits, nullptr, 0);
  m_pixels = static_cast<BYTE*>(bits);
  if (m_bitmap == nullptr || m_pixels == nullptr) {
    ReleasePicture();
    return Failed(memFullErr, "no " + std::to_string(m_width) + "x" + std::to_string(m_height) +
                                  " picture could be made for the frames");
  }
  HDC screen = GetDC(nullptr);
  m_memoryDC = CreateCompatibleDC(screen);
  if (m_memoryDC != nullptr) SetMapMode(m_memoryDC, GetMapMode(screen));
  ReleaseDC(nullptr, screen);
  // The bitmap replaced here is kept for ReleasePicture to put back. If it is null, the selection
  // failed, and the next step reports that as out of memory.
  if (m_memoryDC != nullptr) m_replacedBitmap = SelectObject(m_memoryDC, m_bitmap);
  const QDErr err = m_replacedBitmap != nullptr
                        ? NewGWorldFromHBITMAP(&m_gworld, nullptr, nullptr, 0, m_bitmap, m_memoryDC)
                        : memFullErr;
  if (err == noErr) m_pixMap = GetGWorldPixMap(m_gworld);
  if (err != noErr || m_pixMap == nullptr) {
    ReleasePicture();
    return Failed(err == noErr ? memFullErr : err,
                  "QuickTime cannot view " + std::to_string(m_width) + "x" +
                      std::to_string(m_height) + " pictures of this pixel format");
  }
  BITMAP bm{};
  // The real row length is asked of GDI, which pads rows to four bytes: 101 pixels of 24 bits hold
  // 303 bytes and take 304.
  GetObjectA(m_bitmap, sizeof bm, &bm);
  m_pictureRowBytes = bm.bmWidthBytes;
  m_pictureWidth = m_width;
  m_pictureHeight = m_height;
  m_picturePixelFormat = m_pixelFormat;
  return true;
}

// Frees in the reverse order of creation: the GWorld views the bitmap's pixels and has to go
// before them. Each handle is tested and then cleared, so a half-made picture can be released, and
// a second call does no harm.
void CQuickTimeEncoderVideoStream::ReleasePicture() {
  m_pixMap = nullptr;
  if (m_gworld != nullptr) DisposeGWorld(m_gworld);
  m_gworld = nullptr;
  if (m_memoryDC != nullptr) {
    // GDI does not delete a bitmap that is still selected into a context, so the former one goes
    // back first.
    if (m_replacedBitmap != nullptr) SelectObject(m_memoryDC, m_replacedBitmap);
    DeleteDC(m_memoryDC);
  }
  m_memoryDC = nullptr;
  m_replacedBitmap = nullptr;
  if (m_bitmap != nullptr) DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_pixels = nullptr;
  for (BYTE*& plane : m_planes) plane = nullptr;
}

void CQuickTimeEncoderVideoStream::CopyPlanes(const BYTE* data) {
  // Y, then U and V (V first in YV12), each packed; into the GWorld's planes, Y, Cb, Cr.
  const size_t width = m_pictureWidth, height = m_pictureHeight;
  // Odd sizes round up: a 5x3 picture has 3x2 chroma planes, so Y takes bytes 0 to 14, the second
  // plane starts at 15, the third at 21, and the frame ends at 27.
  const size_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const BYTE* from[3] = {data, data + width * height,
                         data + width * height + chromaWidth * chromaHeight};
  if (m_picturePixelFormat == kPixelFormatYV12) std::swap(from[1], from[2]);
  for (int plane = 0; plane < 3; ++plane) {
    const size_t w = plane ? chromaWidth : width, h = plane ? chromaHeight : height;
    // Copied row by row, since the GWorld's rows may be longer than the packed ones.
    for (size_t y = 0; y < h; ++y)
      std::memcpy(m_planes[plane] + y * size_t(m_planeRowBytes[plane]), from[plane] + y * w, w);
  }
}

void CQuickTimeEncoderVideoStream::CopyFrame(const BYTE* data) {
  // Each side with its own stride: the input's rows are as long as the pixel format says,
  // the DIB's are padded to four bytes (odd 16-bit widths differ).
  const std::int32_t inputRow = GetRowSize();
  const size_t pixelBytes = size_t(m_pictureWidth) * size_t(BytesPerPixel(m_picturePixelFormat));
  for (WORD y = 0; y < m_pictureHeight; ++y) {
    // Bottom-up input is turned over here: with 480 rows, picture row 0 comes from input row 479.
    const WORD from = m_topDown ? y : WORD(m_pictureHeight - 1 - y);
    std::memcpy(m_pixels + size_t(y) * size_t(m_pictureRowBytes),
                data + size_t(from) * size_t(inputRow), pixelBytes);
  }
}

bool CQuickTimeEncoderVideoStream::Write(const BYTE* data, DWORD size, double start, double stop) {
  if (m_gworld == nullptr || data == nullptr) return false;
  // The stream's format can be set anew while the picture stays as Create made it; copying with
  // the new sizes would overrun one side or the other.
  if (m_width != m_pictureWidth || m_height != m_pictureHeight ||
      m_pixelFormat != m_picturePixelFormat)
    return Failed(noErr, "the pictures changed their size or pixel format during the export");
  // The copy functions get no size and check nothing, so a short frame has to stop here. Extra
  // bytes at the end are ignored.
  if (std::int64_t(size) < FrameSizeFor(m_pixelFormat, m_pictureWidth, m_pictureHeight))
    return Failed(noErr, "a frame held fewer bytes than its picture");

  LockPixels(m_pixMap);
  SetGWorld(m_gworld, nullptr);
  if (IsPlanar420PixelFormat(m_picturePixelFormat))
    CopyPlanes(data);
  else
    CopyFrame(data);
  Rect rect{};
  MacSetRect(&rect, 0, 0, std::int16_t(m_pictureWidth), std::int16_t(m_pictureHeight));
  UnlockPixels(m_pixMap);

  // An open component also serves as the sign that the sequence was begun, so this runs for the
  // first frame only.
  if (m_component == nullptr) {
    if (!OpenCompression())
      return Failed(noErr, "QuickTime's standard image compression could not be opened");
    if (!BeginSequence()) return false;
  }
  std::int32_t dataSize = 0;
  std::int16_t notSync = 0;
  const OSErr compressed = OSErr(SCCompressSequenceFrame(m_component, m_pixMap, &rect,
                                                         &m_compressedData, &dataSize, &notSync));
  if (compressed != noErr) {
    // CodecError may clear the code it is given, so it works on a copy.
    OSErr err = compressed;
    const std::string why = CodecError(err, m_writer.GetCodec(), m_width, m_height);
    return Failed(err, why);
  }
  m_writer.SetDataHandle(m_compressedData);
  // The sample's length is dataSize, since the handle may be larger than the data in it. The
  // writer takes a start and a duration: 2.00 to 2.04 seconds is passed as 2.00 and 0.04.
  const OSErr added =
      m_writer.AddVideoSample(dataSize, start, stop - start, notSync, m_imageDescription);
  if (added == noErr) {
    // Only frames that reached the movie are counted, so NoteRate measures what was really
    // written.
    if (m_frames++ == 0) m_firstStart = start;
    m_lastStop = std::max(m_lastStop, stop);
    // A negative size would turn into a huge unsigned number, hence the floor of 0.
    m_compressedBytes += std::uint64_t(std::max(dataSize, 0));
    return true;
  }
  return Failed(added, "a picture could not be added to the movie");
}

bool CQuickTimeEncoderVideoStream::OpenCompression() {
  if (m_component != nullptr) return true;
  m_component = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
  if (m_component == nullptr) return false;
  // The results of the settings calls are not examined: a setting the component does not
  // take leaves its own.
  SCSpatialSettings spatial{};
  // Each group of settings is read, changed and written back, so fields not named here keep the
  // component's own values.
  SCGetInfo(m_component, scSpatialSettingsType, &spatial);
  spatial.codecType = m_writer.GetCodec();
  spatial.codec = anyCodec;
  spatial.depth = 0;
  spatial.spatialQuality = CodecQ(m_codecQuality);
  SCSetInfo(m_component, scSpatialSettingsType, &spatial);

  SCTemporalSettings temporal{};
  SCGetInfo(m_component, scTemporalSettingsType, &temporal);
  temporal.frameRate = FixedFromDouble(m_frameRate);
  // No key frame rate: no temporal compression either, so every frame is a key frame.
  temporal.temporalQuality = m_keyFrameRate != 0 ? CodecQ(m_codecQuality) : 0;
  temporal.keyFrameRate = m_keyFrameRate;
  SCSetInfo(m_component, scTemporalSettingsType, &temporal);

  SCDataRateSettings dataRate{};
  SCGetInfo(m_component, scDataRateSettingsType, &dataRate);
  dataRate.dataRate = m_bitRate / 8;  // bytes per second
  // Milliseconds, rounded: 25 frames a second give 40, and 29.97 give 33. An unknown frame rate
  // gives 0 instead of a division by zero.
  dataRate.frameDuration = m_frameRate > 0 ? std::int32_t(1000.0 / m_frameRate + 0.5) : 0;
  // The quality asked for is also the lowest the compressor is told to go to for the sake of the
  // data rate.
  dataRate.minSpatialQuality = CodecQ(m_codecQuality);
  dataRate.minTemporalQuality = CodecQ(m_codecQuality);
  SCSetInfo(m_component, scDataRateSettingsType, &dataRate);

  // What the YUV pictures' numbers mean; 2 (unstated) where the format said nothing.
  if (IsPlanar420PixelFormat(m_picturePixelFormat)) {
    auto code = [](std::uint8_t c) { return std::uint16_t(c != 0 ? c : 2); };
    SQTColour colour{code(m_colour.primaries), code(m_colour.transfer), code(m_colour.matrix)};
    SCSetInfo(m_component, scColourInfoType, &colour);
  }

  // A saved state wins over everything set above.
  Handle state = nullptr;
  // The component wants the state in a Handle, so the bytes are copied into one, which stays ours
  // to dispose of. If that copy fails, the settings made above remain in force.
  if (m_settings.Length() > 0 &&
      PtrToHand(m_settings.Data(), &state, Size(m_settings.Length())) == noErr) {
    SCSetInfo(m_component, scSettingsStateType, &state);
    DisposeHandle(state);
  }
  return true;
}

bool CQuickTimeEncoderVideoStream::BeginSequence() {
  Rect whole{};
  MacSetRect(&whole, 0, 0, std::int16_t(m_pictureWidth), std::int16_t(m_pictureHeight));
  const OSErr err =
      OSErr(SCCompressSequenceBegin(m_component, m_pixMap, &whole, &m_imageDescription));
  if (err == noErr) return true;
  // The component stays open, so the sequence is not begun again: later frames fail too.
  SCSpatialSettings spatial{};
  // The codec is asked of the component and not of the writer, because a saved state may have put
  // another one in place.
  SCGetInfo(m_component, scSpatialSettingsType, &spatial);
  OSErr refusal = err;
  const std::string why = CodecError(refusal, spatial.codecType, m_pictureWidth, m_pictureHeight);
  return Failed(refusal, why);
}

void CQuickTimeEncoderVideoStream::EndSequence() {
  if (m_component != nullptr) SCCompressSequenceEnd(m_component);
}

// The sequence has to end before its component closes. The image description and the data handle
// belong to the component, so they are forgotten here and not disposed of.
void CQuickTimeEncoderVideoStream::CloseCompression() {
  EndSequence();
  if (m_component != nullptr) CloseComponent(m_component);
  m_component = nullptr;
  m_imageDescription = nullptr;
  m_compressedData = nullptr;
}

void CQuickTimeEncoderVideoStream::NoteRate() {
  // A second at least: a short clip's first frame is no rate.
  const double seconds = std::max(m_lastStop - m_firstStart, 1.0);
  const double made = 8.0 * double(m_compressedBytes) / seconds;
  // Example: 5,000,000 bytes over 10 seconds make 4,000,000 bit/s. Against 3,000,000 asked for the
  // limit is 3,600,000 and a note follows; against 3,500,000 it is 4,200,000 and none does. A
  // single frame or no bit rate gives no note either.
  if (m_bitRate <= 0 || m_frames < 2 || made <= kRateMissedBy * m_bitRate) return;
  // Lossless codecs and our own take no data rate at all: nothing was asked of them.
  const SQTCodec* row = QTFindCodec(m_writer.GetCodec());
  // A codec that the table does not list is passed over as well.
  if (row == nullptr || row->quality == EQTCodecQuality::none ||
      row->quality == EQTCodecQuality::own)
    return;
  char text[200];
  std::snprintf(text, sizeof text,
                "the video came out at %.0f kbit/s, more than the %.0f kbit/s asked for: the "
                "'%s' compressor makes no less of these pictures",
                made / 1000, m_bitRate / 1000.0, FourCCText(m_writer.GetCodec()).c_str());
  m_exporter->Note(text);
}

void CQuickTimeEncoderVideoStream::Close() {
  // This must come before CloseCompression, which clears the component. No component means that no
  // frame came as far as the compressor, and a second Close adds no second note.
  if (m_component != nullptr) NoteRate();
  CloseCompression();
  ReleasePicture();
  // The track is finished even when no frame was compressed. Close has no result, so a failure
  // here shows only in the recorded reason.
  if (const OSErr err = m_writer.FinishTrack(); err != noErr)
    Failed(err, "the movie's video track could not be finished");
}
