/*
 * Holds one instance's compression settings and runs an image sequence with them. SequenceBegin
 * turns the settings and the source picture into an encoder, SequenceFrame feeds it one picture at
 * a time, and SequenceEnd, a new SequenceBegin or the destructor frees it. The encoder gets its
 * settings at the start, so later changes count only from the next SequenceBegin. One lock covers
 * the settings, the encoder and the two handles lent to the caller.
 */
#include "StdCompression.h"

#include "Handles.h"
#include "picture/GWorlds.h"

#include <cstring>

namespace qtml {
namespace {

// 16.16 fixed point: 44100 x 65536 is 2890137600, past a signed 32-bit integer, hence the unsigned
// literal.
constexpr UnsignedFixed kRate44100 = 44100u << 16;

// The size copied is that of the field's type, so the caller's buffer must hold at least that
// much. memcpy asks no alignment of it.
template <typename T>
ComponentResult Copy(void* info, const T& value) {
  if (!info) return paramErr;
  std::memcpy(info, &value, sizeof value);
  return noErr;
}

// A null pointer leaves the setting as it was. Values are stored as given; EncoderSettings is
// where negative rates become 0.
template <typename T>
ComponentResult Take(const void* info, T& value) {
  if (!info) return paramErr;
  std::memcpy(&value, info, sizeof value);
  return noErr;
}

std::unique_ptr<CComponentInstance> MakeImage() { return std::make_unique<CStdCompression>(false); }
std::unique_ptr<CComponentInstance> MakeSound() { return std::make_unique<CStdCompression>(true); }

}  // namespace

CStdCompression::CStdCompression(bool sound) : m_sound(sound) {
  m_settings.spatial = {kJPEGCodecType, anyCodec, 0, codecNormalQuality};
  // Temporal quality is not 0 here, so a fresh instance already asks for frames that depend on
  // others, even with a key frame rate of 0.
  m_settings.temporal = {codecNormalQuality, 0, 0};
  m_settings.dataRate = {0, 0, 0, 0};
  m_settings.soundFormat = QTFourCC("NONE");
  m_settings.soundRate = kRate44100;
  m_settings.soundChannels = 2;
  m_settings.soundSampleSize = 16;
}

// Frees a sequence the caller never ended. No lock is taken, as nobody may still be calling an
// object under destruction.
CStdCompression::~CStdCompression() { EndLocked(); }

ComponentResult CStdCompression::GetInfo(OSType type, void* info) {
  std::lock_guard lock(m_lock);
  const CCompressionSettings& s = m_settings;
  switch (type) {
    case scSpatialSettingsType:
      return Copy(info, s.spatial);
    case scTemporalSettingsType:
      return Copy(info, s.temporal);
    case scDataRateSettingsType:
      return Copy(info, s.dataRate);
    case scSoundCompressionType:
      return Copy(info, s.soundFormat);
    case scSoundSampleRateType:
      return Copy(info, s.soundRate);
    case scSoundChannelCountType:
      return Copy(info, s.soundChannels);
    case scSoundSampleSizeType:
      return Copy(info, s.soundSampleSize);
    case scSoundVBRCompressionOK:
      // Worked out from the sound format rather than stored, so SetInfo has no case for it.
      return Copy(info, Boolean(s.soundFormat == QTFourCC("mp4a")));
    case scColourInfoType:
      return Copy(info, m_colour);
    case scSettingsStateType: {
      // Checked before the container is made, which would otherwise have nowhere to go.
      if (!info) return paramErr;
      Handle state = NewSettingsContainer(s, kSettingsAll);
      if (!state) return memFullErr;
      // What is copied out is the handle itself, so `info` points to a Handle. The instance keeps
      // no reference to the container.
      std::memcpy(info, &state, sizeof state);
      return noErr;
    }
    default:
      return scTypeNotFoundErr;
  }
}

ComponentResult CStdCompression::SetInfo(OSType type, void* info) {
  std::lock_guard lock(m_lock);
  CCompressionSettings& s = m_settings;
  switch (type) {
    case scSpatialSettingsType:
      return Take(info, s.spatial);
    case scTemporalSettingsType:
      return Take(info, s.temporal);
    case scDataRateSettingsType:
      return Take(info, s.dataRate);
    case scSoundCompressionType:
      return Take(info, s.soundFormat);
    case scSoundSampleRateType:
      return Take(info, s.soundRate);
    case scSoundChannelCountType:
      return Take(info, s.soundChannels);
    case scSoundSampleSizeType:
      return Take(info, s.soundSampleSize);
    case scColourInfoType:
      return Take(info, m_colour);
    case scSettingsStateType: {
      Handle state = nullptr;
      if (OSErr err = Take(info, state); err != noErr) return err;
      return ReadSettingsContainer(state, s);
    }
    default:
      return scTypeNotFoundErr;
  }
}

// Writes only the subtype's own half of the settings, whereas the saved state from GetInfo holds
// both.
ComponentResult CStdCompression::GetSettings(QTAtomContainer* settings) {
  if (!settings) return paramErr;
  std::lock_guard lock(m_lock);
  *settings = NewSettingsContainer(m_settings, m_sound ? kSettingsSound : kSettingsPicture);
  return *settings ? noErr : memFullErr;
}

ComponentResult CStdCompression::SetSettings(QTAtomContainer settings) {
  std::lock_guard lock(m_lock);
  return ReadSettingsContainer(settings, m_settings);
}

// The caller holds m_lock, since this reads the settings and the colour.
CVideoEncoderSettings CStdCompression::EncoderSettings(const CVideoPicture& picture) const {
  const CCompressionSettings& s = m_settings;
  CVideoEncoderSettings e;
  e.codecType = s.spatial.codecType;
  e.width = picture.width;
  e.height = picture.height;
  e.sourceFormat = picture.pixelFormat;
  e.colour = m_colour;
  e.quality = s.spatial.spatialQuality;
  e.depth = s.spatial.depth;
  // The rate is 16.16 fixed point: 1966080 gives 30.0. Without one, the frame duration in
  // milliseconds serves: 40 gives 25 frames per second. With neither, the rate stays 0.
  e.frameRate = s.temporal.frameRate / 65536.0;
  if (e.frameRate <= 0 && s.dataRate.frameDuration > 0)
    e.frameRate = 1000.0 / s.dataRate.frameDuration;
  e.keyFrameRate = std::max(s.temporal.keyFrameRate, 0);
  // Neither temporal quality nor key frame rate: no frame depends on another.
  e.temporal = s.temporal.temporalQuality != 0 || s.temporal.keyFrameRate != 0;
  // The device's own rate is a movie export component's to choose; here quality decides.
  e.dataRate = s.dataRate.dataRate == kDeviceDataRate ? 0 : std::max(s.dataRate.dataRate, 0);
  return e;
}

// Describes the source rectangle, or the whole picture when it is null, in place: the result
// points into the pixmap's own memory, which must stay put while it is used.
bool CStdCompression::PictureOf(PixMapHandle src, const Rect* srcRect,
                                CVideoPicture& picture) const {
  CPixelView view;
  if (!ViewPixMap(src, view)) return false;
  Rect r = srcRect ? *srcRect : Rect{0, 0, std::int16_t(view.height), std::int16_t(view.width)};
  // Right and bottom are exclusive. A rectangle that is empty or reaches outside is refused, not
  // clipped, because the offsets below would leave the pixels.
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > view.width ||
      r.bottom > view.height)
    return false;
  picture.width = r.right - r.left;
  picture.height = r.bottom - r.top;
  picture.pixelFormat = view.pixelFormat;
  picture.rowBytes = view.rowBytes;
  if (IsYUV420PixelFormat(view.pixelFormat)) {
    // The chroma planes start on whole samples.
    if ((r.left | r.top) & 1) return false;
    // With left 16, top 8 and rows of 640 bytes, luma starts at 8 x 640 + 16 = 5136. Chroma is
    // halved both ways: with rows of 320 bytes it starts at 4 x 320 + 8 = 1288.
    picture.base = view.base + size_t(r.top) * size_t(view.rowBytes) + size_t(r.left);
    for (int i = 0; i < 2; ++i)
      picture.chroma[i] =
          view.chroma[i] + size_t(r.top / 2) * size_t(view.chromaRowBytes) + size_t(r.left / 2);
    picture.chromaRowBytes = view.chromaRowBytes;
    return true;
  }
  picture.base = view.base + size_t(r.top) * size_t(view.rowBytes) +
                 size_t(r.left) * size_t(view.bytesPerPixel);
  return true;
}

ComponentResult CStdCompression::SequenceBegin(PixMapHandle src, const Rect* srcRect,
                                               ImageDescriptionHandle* desc) {
  if (desc) *desc = nullptr;
  if (m_sound) return badComponentSelector;
  std::lock_guard lock(m_lock);
  // The running sequence ends before the new one is tried, so its handles are gone even if this
  // call then fails.
  EndLocked();
  CVideoPicture picture;
  if (!PictureOf(src, srcRect, picture)) return paramErr;
  OSErr err = noErr;
  m_encoder = CVideoEncoder::Open(EncoderSettings(picture), err);
  if (!m_encoder) return err;
  m_description = HandleFromBytes(m_encoder->Description());
  m_data = HandleNew(0, false);
  if (!m_description || !m_data) {
    // Either handle may have failed; this frees the other one and the encoder.
    EndLocked();
    return memFullErr;
  }
  // Lent, not given: the handle is disposed of when the sequence ends or another begins.
  if (desc) *desc = m_description;
  return noErr;
}

ComponentResult CStdCompression::SequenceFrame(PixMapHandle src, const Rect* srcRect, Handle* data,
                                               std::int32_t* dataSize, std::int16_t* notSyncFlag) {
  // Outputs are cleared first, so that a failed call leaves no stale handle or size behind.
  if (data) *data = nullptr;
  if (dataSize) *dataSize = 0;
  if (notSyncFlag) *notSyncFlag = 0;
  if (m_sound) return badComponentSelector;
  std::lock_guard lock(m_lock);
  if (!m_encoder) return paramErr;  // no sequence begun
  CVideoPicture picture;
  if (!PictureOf(src, srcRect, picture)) return paramErr;
  bool sync = false;
  if (OSErr err = m_encoder->Encode(picture, m_frame, sync); err != noErr) return err;
  if (OSErr err = HandleAssign(m_data, m_frame); err != noErr) return err;
  // Every frame comes back in this same handle, so the caller must be done with one frame before
  // asking for the next.
  if (data) *data = m_data;
  if (dataSize) *dataSize = std::int32_t(m_frame.size());
  if (notSyncFlag) *notSyncFlag = sync ? 0 : mediaSampleNotSync;
  return noErr;
}

ComponentResult CStdCompression::SequenceEnd() {
  if (m_sound) return badComponentSelector;
  std::lock_guard lock(m_lock);
  EndLocked();
  return noErr;
}

// Callers other than the destructor hold m_lock. Clearing the pointers makes a second call
// harmless, so SequenceEnd succeeds with no sequence running.
void CStdCompression::EndLocked() {
  m_encoder.reset();
  if (m_description) HandleDispose(m_description);
  if (m_data) HandleDispose(m_data);
  m_description = m_data = nullptr;
}

CStdCompression* StdCompressionOf(ComponentInstance ci, ComponentResult& err) {
  CComponentInstance* impl = CComponentRegistry::Shared().Instance(ci);
  if (!impl) {
    err = invalidComponentID;
    return nullptr;
  }
  // The registry also knows instances of other component families; the cast tells them apart.
  auto* sc = dynamic_cast<CStdCompression*>(impl);
  err = sc ? noErr : badComponentSelector;
  return sc;
}

// The factory registered for each subtype is what fixes m_sound for the instance's life.
void RegisterStandardCompression(CComponentRegistry& registry) {
  registry.Register({StandardCompressionType, StandardCompressionSubType, 0, 0, 0},
                    "Standard Image Compression", MakeImage);
  registry.Register({StandardCompressionType, StandardCompressionSubTypeSound, 0, 0, 0},
                    "Standard Sound Compression", MakeSound);
}

}  // namespace qtml
