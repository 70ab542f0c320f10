// The sound converter and sound description extensions, as the library exports them. Every
// open converter is known, so a stale or foreign one is refused; each has a lock of its own,
// and closing it while another thread still converts leaves that call its object to finish.

#include "DescriptionExtensions.h"
#include "Handles.h"
#include "qtml/QuickTime.h"
#include "sound/SoundConverter.h"

#include <memory>
#include <mutex>
#include <unordered_map>

// The record's address is the SoundConverter handed to callers. Its lock makes calls on one
// converter take turns, while calls on different converters can run side by side.
struct SoundConverterRecord {
  std::mutex lock;
  std::unique_ptr<qtml::CSoundConverter> converter;
};

namespace {

// The mutex guards the map alone, not the converters in it. Shared ownership lets a record outlast
// its entry while a call is still using it.
struct CConverters {
  std::mutex mutex;
  std::unordered_map<SoundConverter, std::shared_ptr<SoundConverterRecord>> live;
};

CConverters& Converters() {
  static CConverters* converters = new CConverters;  // lives until the process ends
  return *converters;
}

// The handle is compared as a key and not dereferenced, so an unknown one simply gives null. The
// returned pointer is copied under the mutex, which keeps the record alive even if it is closed
// straight afterwards.
std::shared_ptr<SoundConverterRecord> Find(SoundConverter sc) {
  CConverters& all = Converters();
  std::lock_guard lock(all.mutex);
  auto it = all.live.find(sc);
  return it == all.live.end() ? nullptr : it->second;
}

// Find has released the map's mutex by the time the record's own lock is taken, so a long
// conversion doesn't hold up opening, closing or finding other converters. The record pointer is
// declared before the guard and therefore released after it; the other order could destroy a mutex
// that is still locked.
template <typename Call>
OSErr WithConverter(SoundConverter sc, Call call) {
  std::shared_ptr<SoundConverterRecord> record = Find(sc);
  if (!record) return paramErr;
  std::lock_guard lock(record->lock);
  return call(*record->converter);
}

}  // namespace

extern "C" {

OSErr SoundConverterOpen(const SoundComponentData* inputFormat,
                         const SoundComponentData* outputFormat, SoundConverter* sc) {
  if (!sc) return paramErr;
  *sc = nullptr;
  if (!inputFormat || !outputFormat) return paramErr;
  OSErr err = noErr;
  auto record = std::make_shared<SoundConverterRecord>();
  // The converter is built before the map's mutex is taken, and a failed one never enters the map:
  // the caller gets the error from Open and a null handle.
  record->converter = qtml::CSoundConverter::Open(*inputFormat, *outputFormat, err);
  if (!record->converter) return err;
  CConverters& all = Converters();
  std::lock_guard lock(all.mutex);
  // The map becomes a second owner, keyed by the record's own address, so the record survives when
  // the local pointer goes away.
  all.live.emplace(record.get(), record);
  *sc = record.get();
  return noErr;
}

OSErr SoundConverterClose(SoundConverter sc) {
  // Declared ahead of the guard so that it is destroyed after the mutex is released; tearing down
  // a converter then doesn't block the map. If another thread is inside WithConverter, its copy is
  // the last owner and the teardown happens there.
  std::shared_ptr<SoundConverterRecord> doomed;
  CConverters& all = Converters();
  std::lock_guard lock(all.mutex);
  auto it = all.live.find(sc);
  // A second close of the same handle ends here, because the first one erased the entry.
  if (it == all.live.end()) return paramErr;
  doomed = std::move(it->second);
  all.live.erase(it);
  return noErr;
}

OSErr SoundConverterGetInfo(SoundConverter sc, OSType selector, void* infoPtr) {
  return WithConverter(sc, [&](qtml::CSoundConverter& c) { return c.GetInfo(selector, infoPtr); });
}

OSErr SoundConverterSetInfo(SoundConverter sc, OSType selector, void* infoPtr) {
  return WithConverter(sc, [&](qtml::CSoundConverter& c) { return c.SetInfo(selector, infoPtr); });
}

OSErr SoundConverterGetBufferSizes(SoundConverter sc, std::uint32_t inputBytesTarget,
                                   std::uint32_t* inputFrames, std::uint32_t* inputBytes,
                                   std::uint32_t* outputBytes) {
  return WithConverter(sc, [&](qtml::CSoundConverter& c) {
    return c.GetBufferSizes(inputBytesTarget, inputFrames, inputBytes, outputBytes);
  });
}

OSErr SoundConverterBeginConversion(SoundConverter sc) {
  return WithConverter(sc, [&](qtml::CSoundConverter& c) { return c.Begin(); });
}

OSErr SoundConverterConvertBuffer(SoundConverter sc, const void* inputPtr,
                                  std::uint32_t inputFrames, void* outputPtr,
                                  std::uint32_t* outputFrames, std::uint32_t* outputBytes) {
  return WithConverter(sc, [&](qtml::CSoundConverter& c) {
    return c.Convert(inputPtr, inputFrames, outputPtr, outputFrames, outputBytes);
  });
}

OSErr SoundConverterEndConversion(SoundConverter sc, void* outputPtr, std::uint32_t* outputFrames,
                                  std::uint32_t* outputBytes) {
  return WithConverter(
      sc, [&](qtml::CSoundConverter& c) { return c.End(outputPtr, outputFrames, outputBytes); });
}

OSErr GetCompressionInfo(std::int16_t, OSType format, std::int16_t numChannels,
                         std::int16_t sampleSize, CompressionInfoPtr cp) {
  if (!cp) return paramErr;
  return qtml::FormatCompressionInfo(format, numChannels, sampleSize, *cp);
}

OSErr AddSoundDescriptionExtension(SoundDescriptionHandle desc, Handle extension, OSType idType) {
  if (!qtml::HandleIsValid(desc)) return nilHandleErr;
  // This is the length of the description's fixed part, after which extensions are looked for;
  // zero means the bytes can't be used as a sound description.
  size_t fixed = qtml::SoundDescriptionFixed(qtml::HandleBytes(desc));
  if (fixed == 0) return paramErr;
  return qtml::AddDescriptionExtension(desc, fixed, extension, idType);
}

OSErr GetSoundDescriptionExtension(SoundDescriptionHandle desc, Handle* extension, OSType idType) {
  if (!extension) return paramErr;
  *extension = nullptr;
  if (!qtml::HandleIsValid(desc)) return nilHandleErr;
  // Both spans refer to bytes and don't own them, so the description must stay unchanged until the
  // payload has been turned into a handle.
  std::span<const std::uint8_t> bytes = qtml::HandleBytes(desc), payload;
  if (!qtml::FindDescriptionExtension(bytes, qtml::SoundDescriptionFixed(bytes), idType, 1,
                                      payload))
    return codecExtensionNotFoundErr;
  *extension = qtml::HandleFromBytes(payload);
  return *extension ? noErr : memFullErr;
}

}  // extern "C"
