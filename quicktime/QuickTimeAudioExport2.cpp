/*
 * Feeds PCM sound to the export component on request. Write copies each buffer into the inherited
 * queue; the static callbacks turn the component's refCon back into the object and answer with
 * settings or with the next piece of sound. Data compares the buffer's start with the requested
 * time, both counted in frames, and puts silence in front when the buffer lies later. Create has
 * to start the queue before Write can deliver anything.
 */
#include "quicktime/QuickTimeAudioExport2.h"

#include <algorithm>
#include <cstring>

#include "quicktime/QuickTimeConversions.h"

namespace {
constexpr OSType kLittleEndianPcm = QTFourCC("sowt");
// Silence is handed out a second at a time, so a long gap never needs one huge buffer.
constexpr std::int64_t kMaxSilenceSeconds = 1;
}  // namespace

CQuickTimeAudioExport2::CQuickTimeAudioExport2(CMediaExporter* exporter,
                                               MovieExportComponent component)
    : CAudioExportStream(exporter),
      CQuickTimeExport2(component, SoundMediaType, StandardCompressionSubTypeSound,
                        &GetAudioProperty, &GetAudioData) {}

bool CQuickTimeAudioExport2::Create() {
  if (!Start()) return false;
  ApplyCompressionSettings();
  return true;
}

bool CQuickTimeAudioExport2::Write(const BYTE* data, DWORD size, double start, double stop) {
  return Push(data, size, start, stop);
}

Size CQuickTimeAudioExport2::DescriptionSize() { return sizeof(SoundDescription); }

void CQuickTimeAudioExport2::FillDescription(char* record) {
  SoundDescription d{};
  d.descSize = sizeof(SoundDescription);
  d.dataFormat = kLittleEndianPcm;
  d.numChannels = std::int16_t(GetChannels());
  d.sampleSize = std::int16_t(GetBitsPerSample());
  // The whole rate sits in the upper 16 bits: 44100 becomes 0xAC440000.
  d.sampleRate = std::uint32_t(GetSampleRate()) << 16;  // 16.16
  std::memcpy(record, &d, sizeof d);
}

OSErr CQuickTimeAudioExport2::GetAudioProperty(void* refCon, std::int32_t, OSType property,
                                               void* value) {
  if (refCon == nullptr || value == nullptr) return paramErr;
  // refCon is read as the CQuickTimeExport2 base first: with two bases, that part may lie at
  // another address than the whole object, so the second cast has to adjust the pointer.
  auto* source = static_cast<CQuickTimeAudioExport2*>(static_cast<CQuickTimeExport2*>(refCon));
  return source->Property(property, value);
}

OSErr CQuickTimeAudioExport2::Property(OSType property, void* value) {
  if (property == movieExportLanguage) return LanguageProperty(GetLanguage(), value);
  if (property == scSoundVBRCompressionOK && m_compression != nullptr) {
    OSType format = 0;
    if (SCGetInfo(m_compression, scSoundCompressionType, &format) == noErr &&
        (format == kMPEG4AudioFormat || format == QTFourCC("Qclp"))) {
      *static_cast<Boolean*>(value) = 1;
      return noErr;
    }
  }
  if (m_compression == nullptr) return paramErr;
  return OSErr(SCGetInfo(m_compression, property, value));
}

OSErr CQuickTimeAudioExport2::GetAudioData(void* refCon, MovieExportGetDataParams* params) {
  if (refCon == nullptr || params == nullptr) return paramErr;
  auto* source = static_cast<CQuickTimeAudioExport2*>(static_cast<CQuickTimeExport2*>(refCon));
  return source->Data(*params);
}

OSErr CQuickTimeAudioExport2::Data(MovieExportGetDataParams& params) {
  if (!WaitForData(m_dataTimeout)) {
    // The component gets the same eofErr for an end and for a time-out. Deactivating also releases
    // a producer that waits in Push.
    Deactivate();
    return eofErr;
  }
  // The format may have changed with the samples.
  WriteDescription();
  std::int64_t rate = 0, frameBits = 0;
  {
    CCriticalSectionLock lock(QueueLock(), true);
    rate = GetSampleRate();
    frameBits = std::int64_t(GetBitsPerSample()) * GetChannels();
  }
  if (rate <= 0 || frameBits <= 0 || frameBits % 8 != 0) return paramErr;
  const CTimedBuffer* buffer = Current();
  // With the sample rate as the scale, one unit is one frame.
  const TimeValue t = TimeValueFromSeconds(buffer->StartTime(), TimeScale(rate));
  if (t > params.requestedTime) {
    // A gap: silence up to the buffer first, the buffer itself on a later request.
    const std::int64_t frames =
        std::min<std::int64_t>(std::int64_t(t) - params.requestedTime, kMaxSilenceSeconds * rate);
    const auto bytes = DWORD((frames * frameBits) >> 3);
    // At 48000 Hz in 16-bit stereo, a request for frame 48000 and a buffer at 3.0 s leave a gap of
    // 96000 frames, which the limit cuts to 48000 frames or 192000 bytes. The real buffer returns
    // to the front of the queue, so the next WaitForData recycles the silence and takes that
    // buffer again.
    CTimedBuffer* silence = PutBackCurrent();
    if (silence == nullptr || !silence->Resize(bytes, false, false)) return memFullErr;
    std::memset(silence->Data(), 0, bytes);
    silence->SetTimes(double(params.requestedTime) / double(rate), double(frames) / double(rate));
    buffer = silence;
    params.actualTime = params.requestedTime;
  } else {
    // Sound that starts before the request is handed out as it is.
    params.actualTime = t;
  }
  // This points into the current buffer, which the producer cannot refill before the next
  // WaitForData.
  params.dataPtr = reinterpret_cast<Ptr>(buffer->Data());
  params.dataSize = std::int32_t(buffer->Length());
  params.desc = m_description;
  params.descType = SoundMediaType;
  params.descSeed = 1;
  params.actualSampleCount = std::int32_t(std::int64_t(buffer->Length()) * 8 / frameBits);
  params.durationPerSample = 1;
  params.sampleFlags = 0;
  return noErr;
}
